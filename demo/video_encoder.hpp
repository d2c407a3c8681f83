// libvpx in real-time mode: VP8, or VP9 profile 2 at 10 bits for HDR.
#pragma once

#include <vpx/vpx_encoder.h>

#include <cstdint>
#include <vector>

struct EncodedFrame {
	std::vector<uint8_t> data;
	bool key = false;
};

class VideoEncoder {
public:
	static constexpr int width = 640;
	static constexpr int height = 360;
	static constexpr int fps = 30;

	explicit VideoEncoder(bool hdr); // throws std::runtime_error with libvpx's reason
	~VideoEncoder();
	VideoEncoder(const VideoEncoder &) = delete;
	VideoEncoder &operator=(const VideoEncoder &) = delete;

	// The picture to draw the next frame into.
	vpx_image_t &image() { return mImage; }

	// Encodes image() as frame number `frame`; a forced frame is a key frame.
	std::vector<EncodedFrame> encode(uint64_t frame, bool forceKeyFrame);

private:
	vpx_codec_ctx_t mCodec{};
	vpx_image_t mImage{};
};
