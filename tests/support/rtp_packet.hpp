// Reads RTP packets and writes RTCP feedback the way a receiving peer would,
// independently of the library's own code.
#pragma once

#include <rtc/rtc.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pravik::test {

using Bytes = std::vector<uint8_t>;

// One RFC 8285 header-extension element.
struct RtpElement {
	int id;
	Bytes data;
	bool operator==(const RtpElement &o) const { return id == o.id && data == o.data; }
};
std::ostream &operator<<(std::ostream &out, const RtpElement &e);

struct RtpPacket {
	bool marker = false;
	uint8_t payloadType = 0;
	uint16_t sequence = 0;
	uint32_t timestamp = 0;
	uint32_t ssrc = 0;
	std::optional<uint16_t> profile;  // of the extension block, when the X bit is set
	std::vector<RtpElement> elements; // in block order
	bool paddingIsZero = true;        // everything after the last element is zero
	Bytes payload;

	bool twoByteExtensions() const { return profile && (*profile & 0xFFF0) == 0x1000; }
	std::optional<Bytes> extension(int id) const;
};

// Parses one RTP packet; nullopt when it is not well formed (elements running
// past their block included).
std::optional<RtpPacket> parseRtp(const rtc::binary &packet);

std::vector<RtpPacket> rtpOnly(const std::vector<rtc::binary> &packets);

// RTCP, network byte order; `media` is the SSRC the feedback is about.
rtc::binary rtcpPli(uint32_t sender, uint32_t media);
rtc::binary rtcpFir(uint32_t sender, uint32_t media); // payload-specific, format 4
rtc::binary rtcpNack(uint32_t sender, uint32_t media, uint16_t sequence);
rtc::binary rtcpType196(uint32_t sender);
rtc::binary rtcpReceiverReport(uint32_t sender, uint32_t reportee);
rtc::binary rtcpSdes(uint32_t ssrc, const std::string &cname); // one chunk, one CNAME item
rtc::binary concat(std::initializer_list<rtc::binary> parts);

// The CNAME of the first SDES chunk in an RTCP compound that starts with a
// sender report, or nullopt.
std::optional<std::string> senderReportCname(const rtc::binary &compound);

} // namespace pravik::test
