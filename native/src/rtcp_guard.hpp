// Incoming RTCP is checked before libdatachannel reads it.
#pragma once

#include <rtc/rtc.hpp>

#include <cstddef>

namespace pravik {

// Whether `data` is a compound of whole RTCP packets, each as long as
// libdatachannel 0.23's readers on our path take it to be: the report blocks
// of an SR or RR, the two SSRCs of feedback and the FCI of a NACK, the items
// of every SDES chunk (a chunk of at most 1 KiB, whose size it keeps in a byte
// of words).
bool isReadableRtcp(const std::byte *data, size_t size);

// Set on the connection, it runs before libdatachannel dispatches incoming
// RTCP to the tracks, and drops a compound that is not readable: dispatch and
// the track handlers trust the counts and lengths the peer wrote and read past
// the packet (or loop four billion times over a NACK of length 0 or 1). RTP
// and everything else pass untouched.
class RtcpGuard final : public rtc::MediaHandler {
public:
	void incoming(rtc::message_vector &messages, const rtc::message_callback &send) override;
};

} // namespace pravik
