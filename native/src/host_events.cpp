#include "host_events.hpp"

#include <string>

namespace pravik {

std::function<void(rtc::Description)> relayDescription(Host host) {
	return [host](rtc::Description description) {
		// generateSdp ends every line with CR LF.
		const std::string sdp = description;
		host.raise(PRAVIK_RTC_EVENT_DESCRIPTION, sdp.c_str());
	};
}

std::function<void(rtc::Candidate)> relayCandidate(Host host) {
	return [host](rtc::Candidate candidate) {
		const std::string mid = candidate.mid();
		const std::string line = candidate; // "a=candidate:...", no line end
		host.raise(PRAVIK_RTC_EVENT_CANDIDATE, line.c_str(), mid.c_str());
	};
}

std::function<void(rtc::PeerConnection::State)> relayState(Host host,
                                                           std::shared_ptr<EndGate> gate) {
	return [host, gate = std::move(gate)](rtc::PeerConnection::State state) {
		using State = rtc::PeerConnection::State;
		// Only the two states a host acts on are reported. Disconnected is
		// always followed by Closed, which is reported instead.
		if (state == State::Connected)
			host.raise(PRAVIK_RTC_EVENT_STATE, "connected");
		else if (state == State::Failed || state == State::Closed)
			gate->passOnce([&host] { host.raise(PRAVIK_RTC_EVENT_STATE, "failed"); });
	};
}

std::function<void()> relayKeyframe(Host host, std::shared_ptr<KeyframeGate> gate) {
	return [host, gate = std::move(gate)]() {
		gate->pass([&host] { host.raise(PRAVIK_RTC_EVENT_KEYFRAME); });
	};
}

std::function<void()> relayPlaybackOpen(Host host) {
	return [host]() { host.raise(PRAVIK_RTC_EVENT_PLAYBACK_OPEN); };
}

void dropPlaybackMessage(rtc::message_variant) {}

} // namespace pravik
