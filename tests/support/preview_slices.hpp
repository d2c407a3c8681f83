// How the library cuts a video frame: slices of at most the packetizer's
// payload size, each behind a payload descriptor of at most 4 bytes.
#pragma once

#include "preview_packetizer.hpp"

#include <cstddef>

namespace pravik::test {

inline constexpr size_t maxSlice = PreviewPacketizer::maxFragmentPayload;
inline constexpr size_t maxDescriptor = 4; // VP8 with a 15-bit picture id; VP9's first key slice
inline constexpr size_t maxRtpPayload = maxSlice + maxDescriptor;

// The number of RTP packets a frame of `frameBytes` bytes goes out in.
constexpr size_t sliceCount(size_t frameBytes) {
	return (frameBytes + maxSlice - 1) / maxSlice;
}

} // namespace pravik::test
