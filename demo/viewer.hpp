// One remote viewer: its connection through the public C API, the events its
// page still has to fetch, and what was sent to it.
#pragma once

#include "json.hpp"
#include "pravik_rtc.h"
#include "video_encoder.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct ViewerHooks {
	std::function<void()> keyFrameWanted; // the shared encoder's next frame must be a key frame
	std::function<void()> leaving;        // someone has to delete this viewer's connection
};

struct ViewerSettings {
	bool hdr = false;
	bool withholdFirstKeyFrame = false;
	bool loopbackCandidates = true;
};

class Viewer {
public:
	Viewer(int id, ViewerSettings settings, ViewerHooks hooks);
	~Viewer();
	Viewer(const Viewer &) = delete;
	Viewer &operator=(const Viewer &) = delete;

	int id() const { return mId; }

	// Answers the page's offer. False when the library refused it; error() says why.
	bool answer(const std::string &offer);
	std::string error() const;

	// The page's candidate; false with the library's reason on failure.
	bool addCandidate(const std::string &candidate, const std::string &mid, std::string &why);

	// Asks for the connection to be deleted (by whoever hooks.leaving wakes).
	void leave(const std::string &reason);
	bool isLeaving() const { return mLeaving; }
	// Deletes the connection; no event arrives afterwards. Idempotent.
	void close();

	// Called from the one media thread only.
	void sendVideo(const EncodedFrame &frame, uint64_t frameIndex);
	void sendAudio(const std::vector<uint8_t> &packet, uint64_t packetIndex);
	void sendPlayback(uint64_t frameIndex, const std::string &clock);

	// The page's side: events from index `since` on, waiting up to `wait` for one.
	Json eventsSince(size_t since, std::chrono::milliseconds wait);
	void storeStats(Json stats);
	void touch();
	std::chrono::steady_clock::duration idleFor() const;

	Json status() const;

private:
	// What the first frame sent after the first key-frame request answered was.
	enum class FirstFrameAfterRequest { NoneYet, Key, Delta };

	// Sends one frame or Opus packet; false when not sent (gone, or failed).
	bool sendUnit(bool video, const std::vector<uint8_t> &unit, uint32_t timestamp);
	static void onEvent(void *self, int32_t kind, const char *a, const char *b);
	void handleEvent(int32_t kind, const std::string &a, const std::string &b);
	void onAnswer(const std::string &sdp);
	void onCandidate(const std::string &candidate, const std::string &mid);
	void onState(const std::string &state);
	void onKeyFrameRequest();
	void onPlaybackOpen();
	void push(Json event);
	void setState(const std::string &state);

	const int mId;
	const ViewerSettings mSettings;
	const ViewerHooks mHooks;

	// Calls on one handle are serialised; library callbacks never take this lock.
	mutable std::mutex mHandleMutex;
	pravik_rtc_peer *mHandle = nullptr;
	bool mClosed = false;

	mutable std::mutex mMutex; // everything below that is not atomic
	std::condition_variable mEventsChanged;
	std::vector<Json> mEvents;
	std::set<std::string> mCandidatesSent;
	std::string mState = "new";
	std::string mError;
	std::string mLeaveReason;
	Json mPageStats; // null until the page reports
	int mCandidatesReceived = 0;

	std::atomic<bool> mLeaving{false};
	std::atomic<bool> mConnected{false};
	std::atomic<bool> mPlaybackOpen{false};
	// Until a key-frame request after frames were sent, key frames are kept
	// back (withhold mode).
	std::atomic<bool> mWithholding;
	// After a request, deltas are useless to the viewer until the key frame.
	std::atomic<bool> mAwaitingKeyFrame{false};
	std::atomic<int64_t> mLastSeenMs;

	std::atomic<int> mKeyFrameRequests{0};
	std::atomic<int> mFramesBeforeRequest{-1}; // frames sent before the first request answered
	std::atomic<FirstFrameAfterRequest> mFirstFrameAfterRequest{FirstFrameAfterRequest::NoneYet};
	std::atomic<int64_t> mLastFrame{-1};      // the last frame index offered to this viewer
	std::atomic<int64_t> mFrameAtRequest{-1}; // ... when the first request came
	std::atomic<int64_t> mKeyFrameDelay{-1};  // frames from there to the key frame sent
	std::atomic<uint64_t> mFramesSent{0}, mKeyFramesSent{0}, mKeyFramesWithheld{0};
	std::atomic<uint64_t> mAudioSent{0}, mPlaybackSent{0}, mSendFailures{0};

	// Media thread only.
	bool mVideoStarted = false, mAudioStarted = false;
	uint64_t mFirstFrame = 0, mFirstPacket = 0;
};
