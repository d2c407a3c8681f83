// The live source: one encoder for video and one for audio, shared by every
// viewer, paced by the clock on a thread of its own.
#pragma once

#include "audio_encoder.hpp"
#include "json.hpp"
#include "test_pattern.hpp"
#include "video_encoder.hpp"
#include "viewers.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Streamer {
public:
	// Throws std::runtime_error when an encoder cannot start.
	Streamer(bool hdr, Viewers &viewers);
	~Streamer();
	Streamer(const Streamer &) = delete;
	Streamer &operator=(const Streamer &) = delete;

	void start();
	void stop();

	// Any thread: the next video frame is encoded as a key frame.
	void requestKeyFrame() { mKeyFrameWanted = true; }

	Json status() const;

private:
	void run();
	void encodeVideo(uint64_t frame);
	void encodeAudio(uint64_t packet);

	const bool mHdr;
	Viewers &mViewers;
	VideoEncoder mVideo;
	ToneEncoder mAudio;
	TestPattern mPattern;

	std::atomic<bool> mKeyFrameWanted{false};
	std::atomic<uint64_t> mFramesEncoded{0}, mKeyFramesEncoded{0}, mLateTicks{0};

	std::mutex mMutex;
	std::condition_variable mWake;
	bool mStopping = false;
	std::thread mThread;
};
