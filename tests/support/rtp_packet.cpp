/*
 * Reads RTP fields and RFC 8285 header-extension elements from raw bytes, and the CNAME from an
 * RTCP compound. parseRtp returns nothing unless it can read the whole packet, so rtpOnly, which
 * keeps only what parses, also drops RTCP and malformed datagrams. u16 and u32 read every
 * multi-byte field big-endian.
 */
#include "rtp_packet.hpp"

namespace pravik::test {

namespace {

uint16_t u16(const uint8_t *p) {
	return uint16_t(p[0] << 8 | p[1]);
}
uint32_t u32(const uint8_t *p) {
	return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The elements of an extension block (RFC 8285); false when one is malformed.
bool readElements(const uint8_t *block, size_t size, bool twoByte,
                  std::vector<RtpElement> &elements) {
	size_t at = 0;
	while (at < size) {
		if (block[at] == 0) { // padding, allowed between elements too
			++at;
			continue;
		}
		const size_t header = twoByte ? 2 : 1;
		if (at + header > size)
			return false;
		// One-byte form: the id is the high nibble and the low nibble holds the length minus one,
		// so 0x12 is id 1 with 3 bytes. Two-byte form: an id byte, then a length byte that may be
		// 0.
		const int id = twoByte ? block[at] : block[at] >> 4;
		if (!twoByte && id == 15)
			return false;
		const size_t length = twoByte ? block[at + 1] : (block[at] & 0x0F) + 1u;
		if (at + header + length > size)
			return false;
		elements.push_back({id, Bytes(block + at + header, block + at + header + length)});
		at += header + length;
	}
	return true;
}

} // namespace

bool isRtcp(const uint8_t *data, size_t size) {
	// A second byte of 192 to 223 is an RTCP packet type. RTP with the marker set and payload type
	// 64 to 95 would match too, so such RTP is treated as RTCP.
	return size >= 2 && data[1] >= 192 && data[1] <= 223;
}

std::ostream &operator<<(std::ostream &out, const RtpElement &e) {
	out << "{" << e.id << ":";
	for (uint8_t b : e.data)
		out << " " << int(b);
	return out << "}";
}

std::optional<Bytes> RtpPacket::extension(int id) const {
	for (const auto &e : elements)
		if (e.id == id)
			return e.data;
	return std::nullopt;
}

std::optional<RtpPacket> parseRtp(const uint8_t *p, size_t size) {
	// The 0x20 bit is padding; a padded packet is rejected rather than having its padding
	// stripped.
	if (size < 12 || (p[0] >> 6) != 2 || (p[0] & 0x20) || isRtcp(p, size))
		return std::nullopt;
	RtpPacket packet;
	packet.marker = p[1] & 0x80;
	packet.payloadType = p[1] & 0x7F;
	packet.sequence = u16(p + 2);
	packet.timestamp = u32(p + 4);
	packet.ssrc = u32(p + 8);
	packet.csrcCount = p[0] & 0x0F;
	// Each CSRC takes 4 bytes after the fixed 12-byte header.
	size_t at = 12 + 4 * size_t(packet.csrcCount);
	if (at > size)
		return std::nullopt;
	if (p[0] & 0x10) {
		if (at + 4 > size)
			return std::nullopt;
		packet.profile = u16(p + at);
		// The extension length is in 32-bit words, and the 4-byte extension header is not counted.
		const size_t length = 4 * size_t(u16(p + at + 2));
		at += 4;
		// One-byte elements require profile 0xBEDE; any 0x100X profile selects two-byte elements.
		if (at + length > size || (!packet.twoByteExtensions() && packet.profile != 0xBEDE) ||
		    !readElements(p + at, length, packet.twoByteExtensions(), packet.elements))
			return std::nullopt;
		at += length;
	}
	packet.payload.assign(p + at, p + size);
	return packet;
}

std::vector<RtpPacket> rtpOnly(const std::vector<rtc::binary> &packets) {
	std::vector<RtpPacket> result;
	for (const auto &bytes : packets)
		if (auto packet = parseRtp(bytes))
			result.push_back(std::move(*packet));
	return result;
}

std::optional<std::string> senderReportCname(const rtc::binary &compound) {
	const auto *p = reinterpret_cast<const uint8_t *>(compound.data());
	const size_t size = compound.size();
	if (size < 8 || p[1] != 200)
		return std::nullopt;
	size_t at = 0;
	while (at + 4 <= size) {
		// The RTCP length is in words minus one, so a field of 6 spans 28 bytes.
		const size_t length = 4 * (size_t(u16(p + at + 2)) + 1);
		// This checks there is a byte past the SDES header before reading items after the first
		// chunk's SSRC.
		if (p[at + 1] == 202 && at + 8 < size) {
			size_t item = at + 8; // after the header and the chunk's SSRC
			// A zero type byte ends the chunk's items.
			while (item + 2 <= at + length && p[item] != 0) {
				if (p[item] == 1) // CNAME
					return std::string(reinterpret_cast<const char *>(p + item + 2), p[item + 1]);
				item += 2 + p[item + 1];
			}
		}
		at += length;
	}
	return std::nullopt;
}

} // namespace pravik::test
