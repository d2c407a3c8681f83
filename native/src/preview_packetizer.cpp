#include "preview_packetizer.hpp"

#include <algorithm>
#include <cstring>

namespace pravik {

namespace {

constexpr size_t rtpFixedHeaderSize = 12;
constexpr uint16_t oneByteProfile = 0xBEDE;
constexpr uint16_t twoByteProfile = 0x1000; // RFC 8285, appbits 0

// Whether libdatachannel's element writer can put `size` bytes under `id`
// in that form; it silently leaves out what does not fit.
bool fits(bool twoByte, uint8_t id, size_t size) {
	if (id == 0)
		return false;
	return twoByte ? size <= 255 : id <= 14 && size >= 1 && size <= 16;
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
	if (colourSpace.id == 0)
		return rtc::RtpPacketizer::packetize(payload, mark);

	// libdatachannel 0.23 has no colour-space field in its configuration, so
	// the header is written here, straight into the packet. Our sections keep
	// no extension but the mid and the colour space, so these two elements
	// are the whole block. The mid goes in exactly where libdatachannel's
	// writer, which picks its form by the mid id alone, would have put it.
	auto &config = *rtpConfig;
	const auto colour = colourSpace.element();
	const size_t midSize = config.mid ? config.mid->size() : 0;
	const bool withMid = config.mid && fits(config.midId > 14, config.midId, midSize);
	const bool twoByte = colourSpace.id > 14 || (withMid && config.midId > 14);
	const size_t elementHeader = twoByte ? 2 : 1;
	size_t body = elementHeader + colour.size() + (withMid ? elementHeader + midSize : 0);
	body = (body + 3) & ~size_t(3); // padded to 32 bits with zeros
	const size_t headerSize = rtpFixedHeaderSize + 4 + body;

	auto packet = rtc::make_message(headerSize + payload.size()); // zero-filled
	auto *rtp = reinterpret_cast<rtc::RtpHeader *>(packet->data());
	rtp->preparePacket();
	rtp->setPayloadType(config.payloadType);
	rtp->setSeqNumber(config.sequenceNumber++);
	rtp->setTimestamp(config.timestamp);
	rtp->setSsrc(config.ssrc);
	rtp->setMarker(mark);
	rtp->setExtension(true);

	auto *block = rtp->getExtensionHeader();
	block->setProfileSpecificId(twoByte ? twoByteProfile : oneByteProfile);
	block->setHeaderLength(static_cast<uint16_t>(body / 4));
	size_t offset = 0;
	if (withMid)
		offset +=
		    block->writeHeader(twoByte, offset, config.midId,
		                       reinterpret_cast<const std::byte *>(config.mid->data()), midSize);
	block->writeHeader(twoByte, offset, colourSpace.id, colour.data(), colour.size());

	if (!payload.empty())
		std::memcpy(packet->data() + headerSize, payload.data(), payload.size());
	return packet;
}

} // namespace pravik
