/*
 * Configures libvpx to encode one reusable image live at a constant bitrate: VP8 for SDR, or VP9
 * profile 2 with 10-bit input for HDR. Every libvpx failure becomes a std::runtime_error that
 * carries libvpx's own error text. The caller draws into image() and then calls encode(). encode()
 * compresses the current contents and collects the frame packets, skipping other kinds of packet.
 * The destructor releases the image and the codec context.
 */
#include "video_encoder.hpp"

#include <vpx/vp8cx.h>

#include <stdexcept>
#include <string>

namespace {

// A null codec means there is no context to ask yet, so only the given text is used.
[[noreturn]] void fail(vpx_codec_ctx_t *codec, const std::string &what) {
	std::string reason = what;
	if (codec) {
		reason += ": ";
		reason += vpx_codec_error(codec);
		if (const char *detail = vpx_codec_error_detail(codec)) {
			reason += " (";
			reason += detail;
			reason += ")";
		}
	}
	throw std::runtime_error(reason);
}

void control(vpx_codec_ctx_t &codec, int id, int value, const char *name) {
	if (vpx_codec_control_(&codec, id, value) != VPX_CODEC_OK)
		fail(&codec, name);
}

} // namespace

VideoEncoder::VideoEncoder(bool hdr) {
	vpx_codec_iface_t *iface = hdr ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
	// Checking the capability before init gives a clearer message than a failed init would.
	if (hdr && !(vpx_codec_get_caps(iface) & VPX_CODEC_CAP_HIGHBITDEPTH))
		fail(nullptr, "this libvpx was built without VP9 high bit depth");

	vpx_codec_enc_cfg_t cfg;
	if (vpx_codec_enc_config_default(iface, &cfg, 0) != VPX_CODEC_OK)
		fail(nullptr, "no default libvpx encoder configuration");
	cfg.g_w = width;
	cfg.g_h = height;
	// With a time base of 1/fps, encode() can pass the frame number as pts and a duration of 1.
	cfg.g_timebase = {1, fps};
	cfg.g_threads = 2;
	cfg.g_lag_in_frames = 0; // live: every frame leaves as soon as it is encoded
	cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
	cfg.rc_end_usage = VPX_CBR;
	cfg.rc_target_bitrate = 1200; // kbit/s
	cfg.rc_min_quantizer = 4;
	cfg.rc_max_quantizer = 56;
	cfg.kf_mode = VPX_KF_AUTO;
	// The encoder inserts a key frame on its own at least every 300 frames (10 s at 30 fps). Extra
	// key frames come from encode()'s forceKeyFrame.
	cfg.kf_max_dist = 10 * fps;
	vpx_codec_flags_t flags = 0;
	if (hdr) {
		cfg.g_profile = 2;
		cfg.g_bit_depth = VPX_BITS_10;
		cfg.g_input_bit_depth = 10;
		flags |= VPX_CODEC_USE_HIGHBITDEPTH;
	}
	if (vpx_codec_enc_init(&mCodec, iface, &cfg, flags) != VPX_CODEC_OK)
		fail(&mCodec, hdr ? "cannot start the VP9 encoder" : "cannot start the VP8 encoder");

	if (hdr) {
		control(mCodec, VP8E_SET_CPUUSED, 8, "VP8E_SET_CPUUSED");
		control(mCodec, VP9E_SET_ROW_MT, 1, "VP9E_SET_ROW_MT");
		// The bitstream carries the matrix and range; the transfer (PQ) and
		// primaries travel in the colour-space RTP header extension.
		control(mCodec, VP9E_SET_COLOR_SPACE, VPX_CS_BT_2020, "VP9E_SET_COLOR_SPACE");
		control(mCodec, VP9E_SET_COLOR_RANGE, VPX_CR_STUDIO_RANGE, "VP9E_SET_COLOR_RANGE");
	} else {
		control(mCodec, VP8E_SET_CPUUSED, -8, "VP8E_SET_CPUUSED");
		control(mCodec, VP8E_SET_STATIC_THRESHOLD, 1, "VP8E_SET_STATIC_THRESHOLD");
	}

	// A constructor that throws runs no destructor, so the codec set up above is destroyed here
	// before the throw.
	if (!vpx_img_alloc(&mImage, hdr ? VPX_IMG_FMT_I42016 : VPX_IMG_FMT_I420, width, height, 32)) {
		vpx_codec_destroy(&mCodec);
		fail(nullptr, "cannot allocate the video frame");
	}
	if (hdr)
		mImage.bit_depth = 10; // 10-bit values in 16-bit samples
}

VideoEncoder::~VideoEncoder() {
	vpx_img_free(&mImage);
	vpx_codec_destroy(&mCodec);
}

std::vector<EncodedFrame> VideoEncoder::encode(uint64_t frame, bool forceKeyFrame) {
	const vpx_enc_frame_flags_t flags = forceKeyFrame ? VPX_EFLAG_FORCE_KF : 0;
	if (vpx_codec_encode(&mCodec, &mImage, static_cast<vpx_codec_pts_t>(frame), 1, flags,
	                     VPX_DL_REALTIME) != VPX_CODEC_OK)
		fail(&mCodec, "encoding failed");

	std::vector<EncodedFrame> out;
	vpx_codec_iter_t iter = nullptr;
	// iter starts at null, and the loop drains every packet this encode call produced. With zero
	// lag, they all belong to this frame.
	while (const vpx_codec_cx_pkt_t *pkt = vpx_codec_get_cx_data(&mCodec, &iter)) {
		if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
			continue;
		const auto *bytes = static_cast<const uint8_t *>(pkt->data.frame.buf);
		out.push_back({std::vector<uint8_t>(bytes, bytes + pkt->data.frame.sz),
		               (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
	}
	return out;
}
