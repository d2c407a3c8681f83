// Reading RTCP the peer wrote: big-endian fields and the packets of a compound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pravik::rtcp {

constexpr size_t headerSize = 4; // version, count or format, type, length

inline uint8_t byteAt(const std::byte *p, size_t i) {
	return std::to_integer<uint8_t>(p[i]);
}

inline uint16_t word16(const std::byte *p, size_t i) {
	return uint16_t(byteAt(p, i) << 8 | byteAt(p, i + 1));
}

inline uint32_t word32(const std::byte *p, size_t i) {
	return uint32_t(word16(p, i)) << 16 | word16(p, i + 2);
}

// The bytes of the packet that starts at `packet`, as its length field says.
inline size_t packetLength(const std::byte *packet) {
	return 4 * (1 + size_t(word16(packet, 2)));
}

// Calls visit(packet, length) for each whole packet of the compound in turn,
// until one does not fit in what is left or visit returns false. Whether every
// byte of the compound was visited.
template <typename Visit> bool forEachPacket(const std::byte *data, size_t size, Visit &&visit) {
	size_t offset = 0;
	while (size - offset >= headerSize) {
		const size_t length = packetLength(data + offset);
		if (length > size - offset || !visit(data + offset, length))
			return false;
		offset += length;
	}
	return offset == size;
}

} // namespace pravik::rtcp
