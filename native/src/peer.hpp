// The record behind a connection handle, and its one teardown.
#pragma once

#include "candidate_resolver.hpp"
#include "host_events.hpp"

#include <rtc/rtc.hpp>

#include <memory>

namespace pravik {

struct Peer {
	std::shared_ptr<rtc::PeerConnection> pc;
	std::shared_ptr<rtc::Track> videoTrack;
	std::shared_ptr<rtc::Track> audioTrack;
	std::shared_ptr<rtc::DataChannel> playbackChannel;
	std::shared_ptr<rtc::RtpPacketizationConfig> videoConfig;
	std::shared_ptr<rtc::RtpPacketizationConfig> audioConfig;
	// Shared with the video track's key-frame relay; closed by the teardown.
	std::shared_ptr<KeyframeGate> keyframeGate = std::make_shared<KeyframeGate>();
	// Shared with the state relay; closed first by the teardown.
	std::shared_ptr<EndGate> endGate = std::make_shared<EndGate>();
	// Looks up the remote candidates named by host name; closed first by the teardown.
	std::unique_ptr<CandidateResolver> resolver;

	Peer() = default;
	Peer(const Peer &) = delete;
	Peer &operator=(const Peer &) = delete;

	// Detaches every callback, starts the close, then drops the references.
	// libdatachannel finishes the close on its own threads.
	~Peer();
};

} // namespace pravik
