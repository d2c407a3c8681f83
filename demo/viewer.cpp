/*
 * Wraps one library peer connection for one browser page. The library calls back through onEvent.
 * Those callbacks become JSON events queued in mEvents for the page to long-poll with
 * eventsSince(), and they set the flags that sendVideo() checks. The media thread calls the send
 * methods, which check connection and key-frame state and start the RTP timestamps at zero for
 * this viewer. mHandleMutex serialises calls on the handle and mMutex guards the event list and
 * text state; where both are held, mHandleMutex is taken first.
 */
#include "viewer.hpp"

#include "candidates.hpp"
#include "log.hpp"

namespace {

// A steady clock keeps idle times unaffected by changes to the wall clock.
int64_t steadyMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(
	           std::chrono::steady_clock::now().time_since_epoch())
	    .count();
}

} // namespace

Viewer::Viewer(int id, ViewerSettings settings, ViewerHooks hooks)
    : mId(id), mSettings(settings), mHooks(std::move(hooks)),
      mWithholding(settings.withholdFirstKeyFrame), mLastSeenMs(steadyMs()) {}

Viewer::~Viewer() {
	close();
}

bool Viewer::answer(const std::string &offer) {
	// Holding the handle lock during create keeps other calls from seeing the handle before it is
	// assigned.
	std::lock_guard handleLock(mHandleMutex);
	// Events may arrive before create returns: they find this object by userData.
	mHandle =
	    pravik_rtc_create(offer.c_str(), mSettings.hdr, 0, nullptr, 0, this, &Viewer::onEvent);
	// On refusal, mClosed is set, so a later close() neither pushes a closed event nor logs.
	if (mHandle)
		return true;
	const std::string why = pravik_rtc_error();
	note("viewer " + std::to_string(mId) + ": cannot answer the offer: " + why);
	std::lock_guard lock(mMutex);
	mError = why;
	mState = "refused";
	mClosed = true;
	return false;
}

std::string Viewer::error() const {
	std::lock_guard lock(mMutex);
	return mError;
}

bool Viewer::addCandidate(const std::string &candidate, const std::string &mid, std::string &why) {
	{
		std::lock_guard handleLock(mHandleMutex);
		if (!mHandle) {
			why = "closed";
			return false;
		}
		if (pravik_rtc_candidate(mHandle, candidate.c_str(), mid.c_str()) != 0) {
			why = pravik_rtc_error();
			note("viewer " + std::to_string(mId) + ": candidate refused: " + why);
			return false;
		}
	}
	std::lock_guard lock(mMutex);
	// Counted only after the library accepted the candidate.
	++mCandidatesReceived;
	return true;
}

void Viewer::leave(const std::string &reason) {
	{
		std::lock_guard lock(mMutex);
		// The first reason wins. The exchange makes the leaving hook run at most once, whatever
		// the number of calls.
		if (mLeaveReason.empty())
			mLeaveReason = reason;
	}
	if (!mLeaving.exchange(true) && mHooks.leaving)
		mHooks.leaving();
}

void Viewer::close() {
	{
		std::lock_guard handleLock(mHandleMutex);
		// The handle is deleted under its lock, so sendUnit() cannot be using it at the same time.
		// A second call finds it null and returns at mClosed.
		if (mHandle) {
			pravik_rtc_delete(mHandle);
			mHandle = nullptr;
		}
		if (mClosed)
			return;
		mClosed = true;
	}
	// Clearing this makes the send methods return early from here on.
	mConnected = false;
	std::string reason;
	{
		std::lock_guard lock(mMutex);
		reason = mLeaveReason.empty() ? "closed" : mLeaveReason;
		mState = "closed";
	}
	push({{"type", "closed"}, {"reason", reason}});
	note("viewer " + std::to_string(mId) + ": connection deleted (" + reason + ")");
}

void Viewer::onEvent(void *self, int32_t kind, const char *a, const char *b) {
	// self is the `this` given to pravik_rtc_create.
	static_cast<Viewer *>(self)->handleEvent(kind, a, b);
}

void Viewer::handleEvent(int32_t kind, const std::string &a, const std::string &b) {
	switch (kind) {
	case PRAVIK_RTC_EVENT_DESCRIPTION:
		return onAnswer(a);
	case PRAVIK_RTC_EVENT_CANDIDATE:
		return onCandidate(a, b);
	case PRAVIK_RTC_EVENT_STATE:
		return onState(a);
	case PRAVIK_RTC_EVENT_KEYFRAME:
		return onKeyFrameRequest();
	case PRAVIK_RTC_EVENT_PLAYBACK_OPEN:
		return onPlaybackOpen();
	default:
		note("viewer " + std::to_string(mId) + ": unknown event " + std::to_string(kind));
	}
}

void Viewer::onAnswer(const std::string &sdp) {
	push({{"type", "answer"}, {"sdp", mSettings.loopbackCandidates ? sdpOnLoopback(sdp) : sdp}});
	note("viewer " + std::to_string(mId) + ": answer ready");
}

void Viewer::onCandidate(const std::string &candidate, const std::string &mid) {
	std::string line = mSettings.loopbackCandidates ? onLoopback(candidate) : candidate;
	// rfind at position 0 is a prefix test. For example, "a=candidate:..." becomes
	// "candidate:...".
	if (line.rfind("a=", 0) == 0)
		line.erase(0, 2); // the page wants the attribute value
	{
		std::lock_guard lock(mMutex);
		// Both address families move to loopback on one port: send each once.
		if (!mCandidatesSent.insert(line + " " + mid).second)
			return;
	}
	push({{"type", "candidate"}, {"candidate", line}, {"mid", mid}});
}

void Viewer::onState(const std::string &state) {
	setState(state);
	note("viewer " + std::to_string(mId) + ": " + state);
	if (state == "connected") {
		mConnected = true;
		// In withhold mode, nothing is requested on connect, so the page first gets deltas.
		if (!mWithholding) {
			// The shared stream is already running: start this viewer on a key frame.
			mAwaitingKeyFrame = true;
			mHooks.keyFrameWanted();
		}
	} else if (state == "failed") {
		mConnected = false;
		leave("failed");
	}
}

void Viewer::onKeyFrameRequest() {
	const int count = ++mKeyFrameRequests;
	push({{"type", "keyframe"}});
	note("viewer " + std::to_string(mId) + ": asked for a key frame (" + std::to_string(count) +
	     ")");
	// A browser may ask as its decoder starts, before any frame has reached
	// it; withholding goes on until it asks having seen only deltas.
	if (mWithholding && mFramesSent == 0)
		return;
	// Only the first counted request records the baseline for status().
	if (mFramesBeforeRequest < 0) {
		mFrameAtRequest = mLastFrame.load();
		mFramesBeforeRequest = static_cast<int>(mFramesSent.load());
	}
	mAwaitingKeyFrame = true;
	mWithholding = false;
	mHooks.keyFrameWanted();
}

void Viewer::onPlaybackOpen() {
	mPlaybackOpen = true;
	push({{"type", "playback-open"}});
	note("viewer " + std::to_string(mId) + ": playback channel open");
}

void Viewer::sendVideo(const EncodedFrame &frame, uint64_t frameIndex) {
	if (!mConnected)
		return;
	// Recorded even for frames that are then dropped, so mFrameAtRequest reflects what was
	// offered.
	mLastFrame = static_cast<int64_t>(frameIndex);
	// While withholding, key frames are dropped and deltas pass. While awaiting a key frame,
	// deltas are dropped.
	if (mWithholding) {
		if (frame.key) {
			++mKeyFramesWithheld;
			return;
		}
	} else if (mAwaitingKeyFrame) {
		if (!frame.key)
			return;
		mAwaitingKeyFrame = false;
	}
	if (!mVideoStarted) {
		mVideoStarted = true;
		mFirstFrame = frameIndex;
	}
	// 3000 ticks per frame is 90000/30 on the 90 kHz video clock. For example, if the first frame
	// was 15, frame 45 gets 90000.
	const auto timestamp = static_cast<uint32_t>((frameIndex - mFirstFrame) * 3000);
	if (!sendUnit(true, frame.data, timestamp))
		return;
	++mFramesSent;
	if (frame.key)
		++mKeyFramesSent;
	// Only the first frame sent after the first counted request is classified.
	if (mFramesBeforeRequest >= 0 && mFirstFrameAfterRequest == FirstFrameAfterRequest::NoneYet) {
		mFirstFrameAfterRequest =
		    frame.key ? FirstFrameAfterRequest::Key : FirstFrameAfterRequest::Delta;
		if (frame.key)
			mKeyFrameDelay = static_cast<int64_t>(frameIndex) - mFrameAtRequest;
	}
}

void Viewer::sendAudio(const std::vector<uint8_t> &packet, uint64_t packetIndex) {
	if (!mConnected)
		return;
	if (!mAudioStarted) {
		mAudioStarted = true;
		mFirstPacket = packetIndex;
	}
	// 960 ticks is 20 ms on a 48 kHz clock.
	const auto timestamp = static_cast<uint32_t>((packetIndex - mFirstPacket) * 960);
	if (sendUnit(false, packet, timestamp))
		++mAudioSent;
}

bool Viewer::sendUnit(bool video, const std::vector<uint8_t> &unit, uint32_t timestamp) {
	std::lock_guard handleLock(mHandleMutex);
	if (!mHandle)
		return false;
	if (pravik_rtc_send(mHandle, video ? 1 : 0, unit.data(), static_cast<int32_t>(unit.size()),
	                    timestamp) == 0)
		return true;
	// The counter grows on every failure, but only the first failure is logged.
	if (mSendFailures++ == 0) // once per viewer: a broken connection fails every unit
		note("viewer " + std::to_string(mId) + (video ? ": video" : ": audio") +
		     " send failed: " + pravik_rtc_error());
	return false;
}

void Viewer::sendPlayback(uint64_t frameIndex, const std::string &clock) {
	if (!mPlaybackOpen)
		return;
	// The sequence number is committed only after a successful send, so a failed send reuses it.
	const uint64_t seq = mPlaybackSent + 1;
	const std::string text = jsonText({{"seq", seq}, {"frame", frameIndex}, {"time", clock}});
	std::lock_guard handleLock(mHandleMutex);
	if (!mHandle)
		return;
	if (pravik_rtc_playback(mHandle, text.c_str()) != 0) {
		note("viewer " + std::to_string(mId) + ": playback send failed: " + pravik_rtc_error());
		return;
	}
	mPlaybackSent = seq;
}

void Viewer::push(Json event) {
	{
		std::lock_guard lock(mMutex);
		mEvents.push_back(std::move(event));
	}
	mEventsChanged.notify_all();
}

void Viewer::setState(const std::string &state) {
	std::lock_guard lock(mMutex);
	// Once closed, the state text stays "closed", but the state event is still queued.
	if (mState != "closed")
		mState = state;
	mEvents.push_back({{"type", "state"}, {"state", state}});
	mEventsChanged.notify_all();
}

Json Viewer::eventsSince(size_t since, std::chrono::milliseconds wait) {
	std::unique_lock lock(mMutex);
	// Returns early on a new event or on close, or else after `wait` with an empty list. "next" is
	// the index to pass on the next call.
	mEventsChanged.wait_for(lock, wait,
	                        [&] { return mEvents.size() > since || mState == "closed"; });
	Json events = Json::array();
	for (size_t i = since; i < mEvents.size(); ++i)
		events.push_back(mEvents[i]);
	return {{"events", std::move(events)}, {"next", mEvents.size()}};
}

void Viewer::storeStats(Json stats) {
	std::lock_guard lock(mMutex);
	mPageStats = std::move(stats);
}

void Viewer::touch() {
	mLastSeenMs = steadyMs();
}

std::chrono::steady_clock::duration Viewer::idleFor() const {
	// Milliseconds since the last touch(), or since construction if touch() was never called.
	return std::chrono::milliseconds(steadyMs() - mLastSeenMs);
}

Json Viewer::status() const {
	std::lock_guard lock(mMutex);
	// An empty string means no frame has yet been sent after a counted request.
	const auto after = mFirstFrameAfterRequest.load();
	const char *afterText = after == FirstFrameAfterRequest::Key     ? "key"
	                        : after == FirstFrameAfterRequest::Delta ? "delta"
	                                                                 : "";
	return {
	    {"id", mId},
	    {"state", mState},
	    {"error", mError},
	    {"closedReason", mLeaveReason},
	    {"candidatesSent", mCandidatesSent.size()},
	    {"candidatesReceived", mCandidatesReceived},
	    {"framesSent", mFramesSent.load()},
	    {"keyFramesSent", mKeyFramesSent.load()},
	    {"keyFramesWithheld", mKeyFramesWithheld.load()},
	    {"keyFrameRequests", mKeyFrameRequests.load()},
	    {"framesSentBeforeKeyFrameRequest", mFramesBeforeRequest.load()},
	    {"firstFrameAfterKeyFrameRequest", afterText},
	    {"keyFrameDelayFrames", mKeyFrameDelay.load()},
	    {"audioPacketsSent", mAudioSent.load()},
	    {"playbackOpen", mPlaybackOpen.load()},
	    {"playbackSent", mPlaybackSent.load()},
	    {"sendFailures", mSendFailures.load()},
	    {"page", mPageStats},
	};
}
