#include "rtcp_guard.hpp"

#include "rtcp_reading.hpp"

#include <algorithm>
#include <cstdint>

namespace pravik {

namespace {

using rtcp::byteAt;
using rtcp::headerSize;
constexpr size_t reportBlockSize = 24;
constexpr size_t largestSdesChunk = 1024; // 256 words, the most a uint8_t word count reaches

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
		while (item < size && byteAt(chunks, item) != 0) {
			if (size - item < 2)
				return false;
			item += 2 + size_t(byteAt(chunks, item + 1));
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
	const uint8_t count = byteAt(p, 0) & 0x1F;
	switch (byteAt(p, 1)) {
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
	return size >= headerSize &&
	       rtcp::forEachPacket(data, size, [](const std::byte *packet, size_t length) {
		       return (byteAt(packet, 0) >> 6) == 2 && readablePacket(packet, length);
	       });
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
