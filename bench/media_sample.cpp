/*
 * Generates the same synthetic media on every run. A splitmix64 sequence with a fixed seed picks
 * each unit's size and fills it with pseudo-random bytes, so every standard library yields
 * identical samples. Video frames and Opus packets use separate seeds. asLengthPrefixedPieces
 * reframes an existing sample and keeps its timing and byte total.
 */
#include "media_sample.hpp"

#include <algorithm>

namespace pravik::bench {

namespace {

// splitmix64: fixed seed, and unlike <random> distributions the same
// numbers on every standard library.
class Sequence {
public:
	explicit Sequence(uint64_t seed) : mState(seed) {}

	uint64_t next() {
		uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return z ^ (z >> 31);
	}

	// Inclusive on both ends: between(60, 160) adds next() % 101 to 60.
	size_t between(size_t low, size_t high) { return low + size_t(next() % (high - low + 1)); }

private:
	uint64_t mState;
};

rtc::binary unitOf(Sequence &sequence, size_t size) {
	rtc::binary unit(size);
	for (auto &b : unit)
		b = std::byte(sequence.next() & 0xFF);
	return unit;
}

} // namespace

MediaSample videoFrames(size_t count) {
	constexpr size_t keyInterval = 60;
	Sequence sequence(0x50524156494B31ull);
	MediaSample sample;
	// 3000 ticks per frame: a 90 kHz RTP clock at 30 frames per second.
	sample.ticksPerUnit = 90000 / 30;
	for (size_t i = 0; i < count; ++i) {
		// Frames 0, 60, 120 and so on are key frames, one every two seconds at 30 fps.
		const bool key = i % keyInterval == 0;
		const size_t size =
		    key ? sequence.between(60'000, 100'000) : sequence.between(5'000, 30'000);
		rtc::binary frame = unitOf(sequence, size);
		// VP8 frame tag: bit 0 clear marks a key frame.
		frame[0] = key ? (frame[0] & std::byte{0xFE}) : (frame[0] | std::byte{0x01});
		sample.bytes += size;
		sample.units.push_back(std::move(frame));
	}
	return sample;
}

MediaSample opusPackets(size_t count) {
	Sequence sequence(0x50524156494B32ull);
	MediaSample sample;
	// 960 ticks per packet: a 48 kHz clock with 20 ms packets.
	sample.ticksPerUnit = 48000 / 50;
	for (size_t i = 0; i < count; ++i) {
		const size_t size = sequence.between(60, 160);
		sample.bytes += size;
		sample.units.push_back(unitOf(sequence, size));
	}
	return sample;
}

MediaSample asLengthPrefixedPieces(const MediaSample &frames, size_t pieceSize) {
	MediaSample sample;
	sample.ticksPerUnit = frames.ticksPerUnit;
	sample.bytes = frames.bytes;
	for (const auto &frame : frames.units) {
		rtc::binary unit;
		// Payload plus one 4-byte prefix per piece, with one spare. For example, 2500 bytes in
		// 1000-byte pieces reserves 2500 + 4 × 3 = 2512 bytes.
		unit.reserve(frame.size() + 4 * (frame.size() / pieceSize + 1));
		for (size_t at = 0; at < frame.size(); at += pieceSize) {
			const size_t length = std::min(pieceSize, frame.size() - at);
			// Writes the length big-endian: 1000 becomes 00 00 03 E8.
			for (int shift = 24; shift >= 0; shift -= 8)
				unit.push_back(std::byte((length >> shift) & 0xFF));
			unit.insert(unit.end(), frame.begin() + ptrdiff_t(at),
			            frame.begin() + ptrdiff_t(at + length));
		}
		sample.units.push_back(std::move(unit));
	}
	return sample;
}

} // namespace pravik::bench
