// A connection made by pravik_rtc_create from a remote peer's offer.
#pragma once

#include "host_log.hpp"
#include "peer.hpp"
#include "preview_slices.hpp"
#include "remote_peer.hpp"
#include "rtcp_packets.hpp"
#include "rtp_packet.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pravik::test {

class Live {
public:
	explicit Live(OfferShape shape = {}, int32_t hdr = 0) : remote(shape) {
		handle =
		    pravik_rtc_create(remote.offer().c_str(), hdr, 0, nullptr, 0, &log, HostLog::callback);
	}
	~Live() { pravik_rtc_delete(handle); }

	bool connect(bool waitForPlayback = true) {
		return handle && remote.connect(handle, log, waitForPlayback);
	}

	// Only for reading what the wire should carry (the configured start
	// timestamps); the calls under test go through the public functions.
	Peer &peer() { return *reinterpret_cast<Peer *>(handle); }

	RemotePeer remote;
	HostLog log;
	pravik_rtc_peer *handle = nullptr;
};

} // namespace pravik::test
