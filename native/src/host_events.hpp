// Turns libdatachannel's notifications into events on the host's callback.
#pragma once

#include "pravik_rtc.h"

#include <rtc/rtc.hpp>

#include <functional>
#include <memory>
#include <mutex>

namespace pravik {

// What every relay holds: the host's callback and its user data, nothing else,
// so a relay never keeps a connection alive.
struct Host {
	pravik_rtc_callback callback = nullptr;
	void *userData = nullptr;

	void raise(int32_t kind, const char *a = "", const char *b = "") const {
		callback(userData, kind, a, b);
	}
};

// Stops events at teardown: it closes there and waits for a relay in
// progress, so no event it guards reaches the host once delete has returned.
// The mutex is recursive so that a host deleting from inside a guarded event
// does not deadlock.
class HostGate {
public:
	template <typename F> void pass(F &&relay) {
		std::lock_guard lock(mMutex);
		if (mOpen)
			relay();
	}
	// Relays only the first event that passes.
	template <typename F> void passOnce(F &&relay) {
		std::lock_guard lock(mMutex);
		if (mOpen && !mPassed) {
			mPassed = true;
			relay();
		}
	}
	void close() {
		std::lock_guard lock(mMutex);
		mOpen = false;
	}

private:
	std::recursive_mutex mMutex;
	bool mOpen = true;
	bool mPassed = false;
};

// Key-frame requests come from the video track's incoming RTCP path, which
// outlives the teardown's callback resets while a delivery is under way.
using KeyframeGate = HostGate;

// The end of a connection reaches the host once, as "failed". libdatachannel
// reports a lost connection as Failed then Closed, and one the peer ended as
// Disconnected then Closed; Closed comes on a copy of the callback that no
// reset reaches. The teardown closes this gate first, so the close that
// delete starts raises nothing.
using EndGate = HostGate;

std::function<void(rtc::Description)> relayDescription(Host host);
std::function<void(rtc::Candidate)> relayCandidate(Host host);
std::function<void(rtc::PeerConnection::State)> relayState(Host host,
                                                           std::shared_ptr<EndGate> gate);
std::function<void()> relayKeyframe(Host host, std::shared_ptr<KeyframeGate> gate);
std::function<void()> relayPlaybackOpen(Host host);
void dropPlaybackMessage(rtc::message_variant message);

} // namespace pravik
