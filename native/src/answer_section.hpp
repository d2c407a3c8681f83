// Turns one reciprocated offer section into our send-only stream.
#pragma once

#include "codec_choice.hpp"

#include <rtc/rtc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pravik {

inline constexpr const char *previewCname = "pravik-preview";
inline constexpr const char *midExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr const char *colourSpaceExtensionUri =
    "http://www.webrtc.org/experiments/rtp-hdrext/color-space";

// The WebRTC colour-space header extension as our video packets carry it.
// Primaries, transfer and matrix are ITU-T H.273 code points.
struct ColourSpace {
	uint8_t id = 0; // negotiated extension id; 0 means the element is not sent
	uint8_t primaries = 0;
	uint8_t transfer = 0;
	uint8_t matrix = 0;
	uint8_t range = 0;
	uint8_t horizontalSiting = 0;
	uint8_t verticalSiting = 0;

	std::array<std::byte, 4> element() const {
		return {std::byte{primaries}, std::byte{transfer}, std::byte{matrix},
		        std::byte(range * 16 + horizontalSiting * 4 + verticalSiting)};
	}
};

// The packetization configuration of one answered section, with the colour
// description that libdatachannel's configuration has no room for.
struct SectionConfig {
	std::shared_ptr<rtc::RtpPacketizationConfig> rtp;
	ColourSpace colourSpace;
};

// Keeps only payloadType, makes the section send-only with a fresh SSRC (none
// of the offer's SSRCs, SSRC groups or msid stay), keeps only the mid (and on
// video the colour-space) header extension, and builds the section's
// configuration. Throws "hdr-unavailable" for HDR video without the
// colour-space extension.
SectionConfig editAnswerSection(rtc::Description::Media &section, MediaKind kind, bool hdr,
                                int payloadType);

} // namespace pravik
