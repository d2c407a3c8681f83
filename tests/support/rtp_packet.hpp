// Reads RTP and RTCP the way a receiving peer would, independently of the
// library's own code and of libdatachannel's readers: the oracle of the
// tests, the fuzz targets and the benchmark.
#pragma once

#include <rtc/rtc.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pravik::test {

using Bytes = std::vector<uint8_t>;

// Whether a datagram is RTCP (RFC 5761 demultiplexing); its header is in the
// clear, so this holds for SRTP and SRTCP too.
bool isRtcp(const uint8_t *data, size_t size);
inline bool isRtcp(const Bytes &packet) {
	return isRtcp(packet.data(), packet.size());
}
inline bool isRtcp(const rtc::binary &packet) {
	return isRtcp(reinterpret_cast<const uint8_t *>(packet.data()), packet.size());
}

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
	uint8_t csrcCount = 0;
	std::optional<uint16_t> profile;  // of the extension block, when the X bit is set
	std::vector<RtpElement> elements; // in block order, padding skipped
	Bytes payload;

	bool twoByteExtensions() const { return profile && (*profile & 0xFFF0) == 0x1000; }
	std::optional<Bytes> extension(int id) const;
};

// Parses one RTP packet; nullopt when it is not well formed: too short, not
// version 2, padded (the library never pads), RTCP, an unknown extension
// profile, an element running past its block, or the reserved one-byte id 15.
std::optional<RtpPacket> parseRtp(const uint8_t *data, size_t size);
inline std::optional<RtpPacket> parseRtp(const rtc::binary &packet) {
	return parseRtp(reinterpret_cast<const uint8_t *>(packet.data()), packet.size());
}

std::vector<RtpPacket> rtpOnly(const std::vector<rtc::binary> &packets);

// The CNAME of the first SDES chunk in an RTCP compound that starts with a
// sender report, or nullopt.
std::optional<std::string> senderReportCname(const rtc::binary &compound);

} // namespace pravik::test
