#include "preview_packetizer.hpp"

#include <algorithm>
#include <cstring>

namespace pravik {

namespace {

constexpr size_t rtpFixedHeaderSize = 12;
constexpr uint16_t oneByteProfile = 0xBEDE;
constexpr uint16_t twoByteProfileMask = 0xFFF0; // 0x100x, RFC 8285

struct Element {
	uint8_t id;
	const std::byte *data;
	size_t size;
};

void putU16(std::byte *at, uint16_t value) {
	at[0] = std::byte(value >> 8);
	at[1] = std::byte(value & 0xFF);
}

uint16_t getU16(const std::byte *at) {
	return static_cast<uint16_t>(std::to_integer<uint16_t>(at[0]) << 8 |
	                             std::to_integer<uint16_t>(at[1]));
}

// Reads the elements of an RFC 8285 extension block, padding skipped.
std::vector<Element> readElements(const std::byte *body, size_t size, bool twoByte) {
	std::vector<Element> elements;
	size_t at = 0;
	while (at < size) {
		const uint8_t first = std::to_integer<uint8_t>(body[at]);
		if (first == 0) { // padding
			++at;
			continue;
		}
		if (twoByte) {
			if (at + 2 > size)
				break;
			const size_t length = std::to_integer<size_t>(body[at + 1]);
			if (at + 2 + length > size)
				break;
			elements.push_back({first, body + at + 2, length});
			at += 2 + length;
		} else {
			const uint8_t id = first >> 4;
			if (id == 15)
				break;
			const size_t length = (first & 0x0F) + 1;
			if (at + 1 + length > size)
				break;
			elements.push_back({id, body + at + 1, length});
			at += 1 + length;
		}
	}
	return elements;
}

} // namespace

PreviewPacketizer::PreviewPacketizer(std::shared_ptr<rtc::RtpPacketizationConfig> rtpConfig,
                                     bool hdr, ColourSpace colourSpace)
    : rtc::RtpPacketizer(std::move(rtpConfig)), vp9(hdr), colourSpace(colourSpace) {}

std::vector<rtc::binary> PreviewPacketizer::fragment(rtc::binary frame) {
	std::vector<rtc::binary> pieces;
	const size_t n = frame.size();
	if (n == 0)
		return pieces;

	// VP9 uncompressed header: 0x08 is show_existing_frame, 0x04 frame_type.
	const bool key = vp9 && (std::to_integer<uint8_t>(frame[0]) & 0x0C) == 0;
	const uint16_t id = pictureId++;
	const std::byte idHigh{static_cast<uint8_t>(0x80 | ((id >> 8) & 0x7F))}; // M: 15-bit id
	const std::byte idLow{static_cast<uint8_t>(id & 0xFF)};

	pieces.reserve((n + maxFragmentPayload - 1) / maxFragmentPayload);
	for (size_t s = 0; s < n; s += maxFragmentPayload) {
		const size_t length = std::min(n - s, maxFragmentPayload);
		const bool first = s == 0;
		const bool last = s + length == n;

		rtc::binary piece;
		piece.reserve(4 + length);
		if (!vp9) {
			// X, S on the first piece; I; picture id with M.
			piece.push_back(std::byte{static_cast<uint8_t>(first ? 0x90 : 0x80)});
			piece.push_back(std::byte{0x80});
			piece.push_back(idHigh);
			piece.push_back(idLow);
		} else {
			uint8_t flags = 0x90; // I, F
			if (!key)
				flags |= 0x40; // P
			if (first)
				flags |= 0x08; // B
			if (last)
				flags |= 0x04; // E
			if (first && key)
				flags |= 0x02; // V
			piece.push_back(std::byte{flags});
			piece.push_back(idHigh);
			piece.push_back(idLow);
			if (!key)
				piece.push_back(std::byte{0x02}); // P_DIFF 1: the previous picture
			else if (first)
				piece.push_back(std::byte{0x00}); // SS: one spatial layer, no sizes
		}
		piece.insert(piece.end(), frame.begin() + s, frame.begin() + s + length);
		pieces.push_back(std::move(piece));
	}
	return pieces;
}

rtc::message_ptr PreviewPacketizer::packetize(const rtc::binary &payload, bool mark) {
	auto packet = rtc::RtpPacketizer::packetize(payload, mark);
	if (colourSpace.id == 0)
		return packet;

	// libdatachannel 0.23 has no colour-space field in its configuration, so
	// the element joins whatever extension block the base wrote (the mid).
	auto *header = reinterpret_cast<const rtc::RtpHeader *>(packet->data());
	const size_t csrcEnd = rtpFixedHeaderSize + 4 * header->csrcCount();
	std::vector<Element> elements;
	size_t oldBlockSize = 0;
	if (header->extension()) {
		const std::byte *block = packet->data() + csrcEnd;
		const uint16_t profile = getU16(block);
		const size_t bodySize = 4 * size_t(getU16(block + 2));
		oldBlockSize = 4 + bodySize;
		elements = readElements(block + 4, bodySize, (profile & twoByteProfileMask) == 0x1000);
	}
	const auto colour = colourSpace.element();
	elements.push_back({colourSpace.id, colour.data(), colour.size()});

	bool twoByte = false;
	size_t bodySize = 0;
	for (const auto &e : elements)
		twoByte = twoByte || e.id > 14 || e.size > 16;
	for (const auto &e : elements)
		bodySize += (twoByte ? 2 : 1) + e.size;
	bodySize = (bodySize + 3) & ~size_t(3);

	const size_t payloadOffset = csrcEnd + oldBlockSize;
	rtc::binary out(csrcEnd + 4 + bodySize + (packet->size() - payloadOffset));
	std::memcpy(out.data(), packet->data(), csrcEnd);
	std::byte *block = out.data() + csrcEnd;
	putU16(block, twoByte ? 0x1000 : oneByteProfile);
	putU16(block + 2, static_cast<uint16_t>(bodySize / 4));
	std::byte *at = block + 4;
	for (const auto &e : elements) {
		if (twoByte) {
			*at++ = std::byte{e.id};
			*at++ = std::byte{static_cast<uint8_t>(e.size)};
		} else {
			*at++ = std::byte{static_cast<uint8_t>(e.id << 4 | (e.size - 1))};
		}
		std::memcpy(at, e.data, e.size);
		at += e.size;
	}
	// The rest of the block stays zero: padding.
	std::memcpy(block + 4 + bodySize, packet->data() + payloadOffset,
	            packet->size() - payloadOffset);
	out[0] |= std::byte{0x10}; // X
	packet->swap(out);
	return packet;
}

} // namespace pravik
