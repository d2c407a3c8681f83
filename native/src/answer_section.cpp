#include "answer_section.hpp"

#include <atomic>
#include <stdexcept>

namespace pravik {

namespace {

// One counter per process, so SSRCs never repeat across connections.
std::atomic<uint32_t> next{0x4B514D00};

uint32_t nextSsrc() {
	return ++next;
}

ColourSpace colourDescription(bool hdr) {
	ColourSpace colour;
	colour.primaries = hdr ? 9 : 1;  // BT.2020 : BT.709
	colour.transfer = hdr ? 16 : 13; // SMPTE ST 2084 (PQ) : sRGB
	colour.matrix = hdr ? 9 : 1;     // BT.2020 NCL : BT.709
	colour.range = 1;                // limited
	return colour;
}

} // namespace

SectionConfig editAnswerSection(rtc::Description::Media &section, MediaKind kind, bool hdr,
                                int payloadType) {
	const bool video = kind == MediaKind::Video;

	for (int other : section.payloadTypes())
		if (other != payloadType)
			section.removeRtpMap(other); // also drops its "apt=" companions

	section.setDirection(rtc::Description::Direction::SendOnly);
	// What the offerer said about its own streams (its SSRCs, their RTX
	// groups, its track ids) does not belong in our answer: Chromium refuses
	// an answer whose section names a second track.
	section.clearSSRCs();
	section.removeAttribute("ssrc-group");
	section.removeAttribute("msid");

	const uint32_t ssrc = nextSsrc();
	section.addSSRC(ssrc, previewCname, previewCname, video ? "video" : "audio");

	SectionConfig config;
	config.rtp = std::make_shared<rtc::RtpPacketizationConfig>(
	    ssrc, previewCname, static_cast<uint8_t>(payloadType), video ? 90000 : 48000, 0);

	for (int id : section.extIds()) {
		const std::string &uri = section.extMap(id)->uri;
		// An RTP header carries ids 1 to 255 only; anything else would be
		// sent under a truncated id that the peer never offered.
		const bool usable = id >= 1 && id <= 255;
		if (usable && uri == midExtensionUri) {
			config.rtp->midId = static_cast<uint8_t>(id);
			config.rtp->mid = section.mid();
		} else if (usable && video && uri == colourSpaceExtensionUri) {
			config.colourSpace.id = static_cast<uint8_t>(id);
		} else {
			section.removeExtMap(id);
		}
	}

	if (hdr && video && config.colourSpace.id == 0)
		throw std::runtime_error("hdr-unavailable");

	const uint8_t colourSpaceId = config.colourSpace.id;
	config.colourSpace = colourDescription(hdr);
	config.colourSpace.id = colourSpaceId;
	return config;
}

} // namespace pravik
