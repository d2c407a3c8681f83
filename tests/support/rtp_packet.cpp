#include "rtp_packet.hpp"

#include "remote_peer.hpp"

namespace pravik::test {

namespace {

uint16_t u16(const uint8_t *p) {
	return uint16_t(p[0] << 8 | p[1]);
}
uint32_t u32(const uint8_t *p) {
	return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

void put32(rtc::binary &out, uint32_t v) {
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(std::byte(v >> shift & 0xFF));
}

rtc::binary header(uint8_t countOrFormat, uint8_t type, uint16_t lengthWords) {
	return {std::byte(0x80 | countOrFormat), std::byte(type), std::byte(lengthWords >> 8),
	        std::byte(lengthWords & 0xFF)};
}

} // namespace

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

std::optional<RtpPacket> parseRtp(const rtc::binary &bytes) {
	const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
	const size_t size = bytes.size();
	if (size < 12 || (p[0] >> 6) != 2 || (p[0] & 0x20) || isRtcp(bytes))
		return std::nullopt; // the library never sets the padding bit
	RtpPacket packet;
	packet.marker = p[1] & 0x80;
	packet.payloadType = p[1] & 0x7F;
	packet.sequence = u16(p + 2);
	packet.timestamp = u32(p + 4);
	packet.ssrc = u32(p + 8);
	size_t at = 12 + 4 * (p[0] & 0x0F);
	if (p[0] & 0x10) {
		if (at + 4 > size)
			return std::nullopt;
		packet.profile = u16(p + at);
		const size_t end = at + 4 + 4 * size_t(u16(p + at + 2));
		if (end > size || (!packet.twoByteExtensions() && packet.profile != 0xBEDE))
			return std::nullopt;
		at += 4;
		while (at < end) {
			if (p[at] == 0) { // padding: only zeros from here on
				for (; at < end; ++at)
					packet.paddingIsZero = packet.paddingIsZero && p[at] == 0;
				break;
			}
			int id;
			size_t length;
			if (packet.twoByteExtensions()) {
				if (at + 2 > end)
					return std::nullopt;
				id = p[at];
				length = p[at + 1];
				at += 2;
			} else {
				id = p[at] >> 4;
				length = (p[at] & 0x0F) + 1u;
				at += 1;
			}
			if (at + length > end)
				return std::nullopt;
			packet.elements.push_back({id, Bytes(p + at, p + at + length)});
			at += length;
		}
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

rtc::binary rtcpPli(uint32_t sender, uint32_t media) {
	auto out = header(1, 206, 2);
	put32(out, sender);
	put32(out, media);
	return out;
}

rtc::binary rtcpFir(uint32_t sender, uint32_t media) {
	auto out = header(4, 206, 4);
	put32(out, sender);
	put32(out, 0); // unused in a FIR; the target is in the FCI
	put32(out, media);
	put32(out, 0x01000000); // command sequence number 1
	return out;
}

rtc::binary rtcpNack(uint32_t sender, uint32_t media, uint16_t sequence) {
	auto out = header(1, 205, 3);
	put32(out, sender);
	put32(out, media);
	put32(out, uint32_t(sequence) << 16); // no further lost packets
	return out;
}

rtc::binary rtcpType196(uint32_t sender) {
	auto out = header(0, 196, 1);
	put32(out, sender);
	return out;
}

rtc::binary rtcpReceiverReport(uint32_t sender, uint32_t reportee) {
	auto out = header(1, 201, 7);
	put32(out, sender);
	put32(out, reportee);
	for (int i = 0; i < 5; ++i)
		put32(out, 0);
	return out;
}

rtc::binary rtcpSdes(uint32_t ssrc, const std::string &cname) {
	const size_t chunk = 4 + (2 + cname.size() + 1 + 3) / 4 * 4; // items end with a null, padded
	auto out = header(1, 202, uint16_t(chunk / 4));
	put32(out, ssrc);
	out.push_back(std::byte(1));
	out.push_back(std::byte(cname.size()));
	for (char c : cname)
		out.push_back(std::byte(c));
	out.resize(4 + chunk, std::byte(0));
	return out;
}

rtc::binary concat(std::initializer_list<rtc::binary> parts) {
	rtc::binary out;
	for (const auto &part : parts)
		out.insert(out.end(), part.begin(), part.end());
	return out;
}

std::optional<std::string> senderReportCname(const rtc::binary &compound) {
	const auto *p = reinterpret_cast<const uint8_t *>(compound.data());
	const size_t size = compound.size();
	if (size < 8 || p[1] != 200)
		return std::nullopt;
	size_t at = 0;
	while (at + 4 <= size) {
		const size_t length = 4 * (size_t(u16(p + at + 2)) + 1);
		if (p[at + 1] == 202 && at + 8 < size) {
			size_t item = at + 8; // after the header and the chunk's SSRC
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
