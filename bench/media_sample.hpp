// Encoded units shaped like a real preview stream, the same on every run.
#pragma once

#include <rtc/rtc.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pravik::bench {

struct MediaSample {
	std::vector<rtc::binary> units;
	uint32_t ticksPerUnit = 0; // RTP timestamp step between units
	size_t bytes = 0;          // sum of the unit sizes
};

// 30 fps VP8: a key frame of 60-100 KB every two seconds, 5-30 KB between.
MediaSample videoFrames(size_t count);
// 20 ms Opus packets of 60-160 bytes.
MediaSample opusPackets(size_t count);

// The same frames cut into pieces of at most `pieceSize` bytes, each after
// its 4-byte big-endian length: to an H.264 packetizer, NAL units that fit
// one packet each, as many packets as the library makes of the frame. `bytes`
// stays that of the frames.
MediaSample asLengthPrefixedPieces(const MediaSample &frames, size_t pieceSize);

} // namespace pravik::bench
