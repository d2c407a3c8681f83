// A 440 Hz tone with a short 880 Hz beep at the top of every second, as
// 20 ms Opus packets at 48 kHz.
#pragma once

#include <cstdint>
#include <vector>

struct OpusEncoder;

class ToneEncoder {
public:
	static constexpr int sampleRate = 48000;
	static constexpr int samplesPerPacket = 960; // 20 ms

	ToneEncoder(); // throws std::runtime_error with libopus's reason
	~ToneEncoder();
	ToneEncoder(const ToneEncoder &) = delete;
	ToneEncoder &operator=(const ToneEncoder &) = delete;

	// The next 20 ms of the tone, encoded.
	std::vector<uint8_t> next();

private:
	OpusEncoder *mEncoder = nullptr;
	uint64_t mSample = 0;
	double mPhase = 0;
};
