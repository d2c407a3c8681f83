/*
 * Runs a single pacing thread that interleaves video frames and audio packets on one schedule,
 * derived from a start time and a counter per stream. Each unit is encoded once and handed to
 * every live viewer. run() holds mMutex only while it sleeps, so stop() can wake it at once;
 * encoding runs unlocked. The counters are atomics, so status() can read them from other threads
 * while the thread runs. stop() also runs from the destructor and joins only a joinable thread.
 */
#include "streamer.hpp"

#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

// Offsets from the start of frame and packet number n, exact at any n.
std::chrono::microseconds frameOffset(uint64_t n) {
	// Multiplying before dividing keeps rounding from adding up. For example, frame 31 lands at
	// 31*1000000/30 = 1033333 µs, not at 31 times a rounded 33333.
	return std::chrono::microseconds(static_cast<int64_t>(n * 1000000 / VideoEncoder::fps));
}
std::chrono::microseconds packetOffset(uint64_t n) {
	// Audio uses the same exact scheme, computed in uint64_t before the cast.
	return std::chrono::microseconds(static_cast<int64_t>(
	    n * 1000000 * ToneEncoder::samplesPerPacket / ToneEncoder::sampleRate));
}
// Behind by more than this (a stalled machine): skip ahead instead of bursting.
constexpr auto catchUpLimit = std::chrono::milliseconds(500);

} // namespace

Streamer::Streamer(bool hdr, Viewers &viewers)
    : mHdr(hdr), mViewers(viewers), mVideo(hdr), mPattern(hdr, hdr ? "VP9 HDR" : "VP8 SDR") {}

Streamer::~Streamer() {
	stop();
}

void Streamer::start() {
	mThread = std::thread([this] { run(); });
}

void Streamer::stop() {
	{
		std::lock_guard lock(mMutex);
		mStopping = true;
	}
	mWake.notify_all();
	if (mThread.joinable())
		mThread.join();
}

void Streamer::run() {
	uint64_t frame = 0, packet = 0;
	auto start = Clock::now();
	std::unique_lock lock(mMutex);
	while (!mStopping) {
		const auto nextFrame = start + frameOffset(frame);
		const auto nextPacket = start + packetOffset(packet);
		const auto due = std::min(nextFrame, nextPacket);
		// The wait returns true only when mStopping was set, and false when `due` is reached.
		if (mWake.wait_until(lock, due, [this] { return mStopping; }))
			break;
		// Encoding runs without the lock, so a stop() that arrives meanwhile is seen at the next
		// loop test.
		lock.unlock();
		// When the schedule is moved, the later of the two due times lands exactly at now and the
		// other just before it. The thread then resumes normal pacing rather than encoding every
		// missed frame in a burst.
		if (Clock::now() - due > catchUpLimit) {
			++mLateTicks;
			// Keep the counts (and so the RTP timestamps) running, move the schedule.
			start = Clock::now() - std::max(frameOffset(frame), packetOffset(packet));
		}
		try {
			// On a tie, video goes first.
			if (nextFrame <= nextPacket)
				encodeVideo(frame++);
			else
				encodeAudio(packet++);
		} catch (const std::exception &e) {
			// An encoder failure ends the thread for good; stop() still joins it.
			note(std::string("streaming stopped: ") + e.what());
			return;
		}
		lock.lock();
	}
}

void Streamer::encodeVideo(uint64_t frame) {
	const std::string clock = wallClock();
	mPattern.draw(mVideo.image(), frame, clock);
	// The exchange clears the flag atomically, so a request that arrives during this encode stays
	// set for the next frame.
	const bool forceKey = mKeyFrameWanted.exchange(false);
	const auto encoded = mVideo.encode(frame, forceKey);
	// One snapshot serves every unit of this frame, so they all reach the same set of viewers.
	const auto viewers = mViewers.live();
	for (const auto &unit : encoded) {
		++mFramesEncoded;
		if (unit.key)
			++mKeyFramesEncoded;
		for (const auto &viewer : viewers)
			viewer->sendVideo(unit, frame);
	}
	// Runs once a second at 30 fps, sending the first eight characters of the clock text.
	if (frame % VideoEncoder::fps == 0)
		for (const auto &viewer : viewers)
			viewer->sendPlayback(frame, clock.substr(0, 8));
}

void Streamer::encodeAudio(uint64_t packet) {
	const auto encoded = mAudio.next();
	for (const auto &viewer : mViewers.live())
		viewer->sendAudio(encoded, packet);
}

Json Streamer::status() const {
	return {
	    {"codec", mHdr ? "VP9" : "VP8"},
	    {"hdr", mHdr},
	    {"width", VideoEncoder::width},
	    {"height", VideoEncoder::height},
	    {"fps", VideoEncoder::fps},
	    {"framesEncoded", mFramesEncoded.load()},
	    {"keyFramesEncoded", mKeyFramesEncoded.load()},
	    {"lateTicks", mLateTicks.load()},
	};
}
