#include "rtcp_guard.hpp"

#include <algorithm>
#include <cstdint>

namespace pravik {

namespace {

constexpr size_t headerSize = 4;
constexpr size_t reportBlockSize = 24;
constexpr size_t largestSdesChunk = 1024; // 256 words, the most a uint8_t word count reaches

uint8_t at(const std::byte *p, size_t i) {
	return std::to_integer<uint8_t>(p[i]);
}

// The chunks of an SDES packet end exactly where the packet does; each chunk's
// items (type, length, text) end before its end, which leaves room for the
// terminating null and the padding to the next word.
bool readableSdes(const std::byte *chunks, size_t size) {
	size_t chunk = 0;
	while (chunk < size) {
		const size_t left = size - chunk;
		if (left < 8)
			return false;
		size_t item = chunk + 4; // after the SSRC
		while (item < size && at(chunks, item) != 0) {
			if (size - item < 2)
				return false;
			item += 2 + size_t(at(chunks, item + 1));
		}
		if (item >= size)
			return false; // no room for the null item
		const size_t itemsSize = item - (chunk + 4);
		const size_t chunkSize = 4 + (itemsSize + 1 + 3) / 4 * 4;
		if (chunkSize > left || chunkSize > largestSdesChunk)
			return false;
		chunk += chunkSize;
	}
	return true;
}

bool readablePacket(const std::byte *p, size_t size) {
	const uint8_t count = at(p, 0) & 0x1F;
	switch (at(p, 1)) {
	case 200: // SR
		return size >= 28 + reportBlockSize * count;
	case 201: // RR
		return size >= 8 + reportBlockSize * count;
	case 202: // SDES
		return readableSdes(p + headerSize, size - headerSize);
	case 205: // transport feedback; a generic NACK carries at least one FCI entry
		return size >= (count == 1 ? 16 : 12);
	case 206: // payload-specific feedback
		return size >= 12;
	default:
		return true;
	}
}

} // namespace

bool isReadableRtcp(const std::byte *data, size_t size) {
	if (size < headerSize)
		return false;
	size_t offset = 0;
	while (offset < size) {
		const size_t left = size - offset;
		if (left < headerSize || (at(data, offset) >> 6) != 2)
			return false;
		const size_t length =
		    4 * (1 + ((size_t(at(data, offset + 2)) << 8) | at(data, offset + 3)));
		if (length > left || !readablePacket(data + offset, length))
			return false;
		offset += length;
	}
	return true;
}

void RtcpGuard::incoming(rtc::message_vector &messages, const rtc::message_callback &) {
	messages.erase(std::remove_if(messages.begin(), messages.end(),
	                              [](const rtc::message_ptr &m) {
		                              return m && m->type == rtc::Message::Control &&
		                                     !isReadableRtcp(m->data(), m->size());
	                              }),
	               messages.end());
}

} // namespace pravik
