/*
 * Relays signalling between one sender and its ReceivingPeer and records when the answer and
 * "connected" arrived. Events come either through the C callback from the library or by direct
 * calls from BareAnswerer. The answer reaches the peer stripped of candidate lines, and each
 * sender candidate passes through mToPeer first. The peer's gathered candidates go the other way
 * through mToSender when sendPeerCandidates is called. mMutex guards the timestamps and the
 * failure flag that state() sets and waitConnected() waits on.
 */
#include "host_side.hpp"

#include "pravik_rtc.h"
#include "sdp_text.hpp"

#include <string_view>
#include <thread>

namespace pravik::bench {

void HostSide::callback(void *userData, int32_t kind, const char *a, const char *b) {
	auto &self = *static_cast<HostSide *>(userData);
	switch (kind) {
	case PRAVIK_RTC_EVENT_DESCRIPTION:
		self.description(a);
		break;
	case PRAVIK_RTC_EVENT_CANDIDATE:
		self.candidate(a, b);
		break;
	case PRAVIK_RTC_EVENT_STATE:
		// Any state text other than "connected" is passed as false and marks the connection
		// failed.
		self.state(std::string_view(a) == "connected");
		break;
	default:
		break;
	}
}

void HostSide::description(const std::string &sdp) {
	// The time is read before the lock is taken, so waiting on the mutex does not shift it.
	const auto now = Clock::now();
	{
		std::lock_guard lock(mMutex);
		mAnswered = now;
	}
	mPeer.acceptAnswer(test::withoutCandidates(sdp));
}

void HostSide::candidate(const std::string &line, const std::string &mid) {
	if (auto loopback = mToPeer.rewrite(line))
		mPeer.addCandidate(*loopback, mid);
}

void HostSide::state(bool connected) {
	const auto now = Clock::now();
	std::lock_guard lock(mMutex);
	if (connected)
		mConnected = now;
	else
		mFailed = true;
	mChanged.notify_all();
}

void HostSide::sendPeerCandidates(const AddCandidate &add) {
	for (const auto &[line, mid] : mPeer.candidates())
		if (auto loopback = mToSender.rewrite(line))
			add(*loopback, mid);
}

bool HostSide::waitConnected(std::chrono::seconds timeout) {
	const auto deadline = Clock::now() + timeout;
	{
		std::unique_lock lock(mMutex);
		// False on timeout or on failure. Once the sender is connected, the peer's state is polled
		// every millisecond until the same deadline, since nothing here notifies on it.
		if (!mChanged.wait_until(lock, deadline, [this] { return mConnected || mFailed; }) ||
		    mFailed)
			return false;
	}
	while (!mPeer.connected()) {
		if (Clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

std::optional<Clock::time_point> HostSide::answeredAt() const {
	std::lock_guard lock(mMutex);
	return mAnswered;
}

std::optional<Clock::time_point> HostSide::connectedAt() const {
	std::lock_guard lock(mMutex);
	return mConnected;
}

} // namespace pravik::bench
