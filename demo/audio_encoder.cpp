/*
 * Generates a mono sine tone sample by sample and encodes each 20 ms block with libopus. The
 * encoder is created in the constructor and freed in the destructor. The running sample count and
 * phase carry across calls to next, so the tone stays continuous from one packet to the next.
 */
#include "audio_encoder.hpp"

#include <opus.h>

#include <cmath>
#include <stdexcept>
#include <string>

ToneEncoder::ToneEncoder() {
	int error = OPUS_OK;
	mEncoder = opus_encoder_create(sampleRate, 1, OPUS_APPLICATION_AUDIO, &error);
	if (error != OPUS_OK || !mEncoder)
		throw std::runtime_error(std::string("cannot start the Opus encoder: ") +
		                         opus_strerror(error));
	opus_encoder_ctl(mEncoder, OPUS_SET_BITRATE(48000));
}

ToneEncoder::~ToneEncoder() {
	opus_encoder_destroy(mEncoder);
}

std::vector<uint8_t> ToneEncoder::next() {
	constexpr double pi = 3.14159265358979323846;
	constexpr int beepSamples = sampleRate / 10;
	opus_int16 pcm[samplesPerPacket];
	for (int i = 0; i < samplesPerPacket; ++i, ++mSample) {
		// The first tenth of each second (samples 0 to 4799 of every 48000) is at 880 Hz, and the
		// rest is at 440 Hz.
		const bool beep = mSample % sampleRate < beepSamples;
		mPhase += 2 * pi * (beep ? 880.0 : 440.0) / sampleRate;
		if (mPhase > 2 * pi)
			mPhase -= 2 * pi;
		pcm[i] = static_cast<opus_int16>(std::lround(6000 * std::sin(mPhase)));
	}
	std::vector<uint8_t> packet(1500);
	const opus_int32 size = opus_encode(mEncoder, pcm, samplesPerPacket, packet.data(),
	                                    static_cast<opus_int32>(packet.size()));
	if (size < 0)
		throw std::runtime_error(std::string("Opus encoding failed: ") + opus_strerror(size));
	packet.resize(static_cast<size_t>(size));
	return packet;
}
