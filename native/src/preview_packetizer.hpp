// Cuts encoded VP8 or VP9 preview frames into RTP payloads with descriptors.
#pragma once

#include "answer_section.hpp"

#include <rtc/rtc.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace pravik {

// VP8 payload descriptors (RFC 7741) without HDR, VP9 flexible-mode payload
// descriptors (RFC 9628) with it. libdatachannel's packetizer writes the RTP
// header and the mid element; when the section negotiated the colour-space
// element, this class writes the header itself, both elements included.
class PreviewPacketizer final : public rtc::RtpPacketizer {
public:
	static constexpr size_t maxFragmentPayload = 1100;

	PreviewPacketizer(std::shared_ptr<rtc::RtpPacketizationConfig> rtpConfig, bool hdr,
	                  ColourSpace colourSpace = {});

	std::vector<rtc::binary> fragment(rtc::binary frame) override;

protected:
	rtc::message_ptr packetize(const rtc::binary &payload, bool mark) override;

private:
	const bool vp9;
	uint16_t pictureId = 0;
	const ColourSpace colourSpace;
};

} // namespace pravik
