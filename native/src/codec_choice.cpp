#include "codec_choice.hpp"

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace pravik {

namespace {

std::string lowerCaseAscii(std::string text) {
	for (char &c : text)
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	return text;
}

bool isAcceptable(const rtc::Description::Media::RtpMap &map, MediaKind kind, bool hdr) {
	const std::string name = lowerCaseAscii(map.format);
	if (kind == MediaKind::Audio)
		return name == "opus" && map.clockRate == 48000;
	if (!hdr)
		return name == "vp8";
	return name == "vp9" &&
	       std::any_of(map.fmtps.begin(), map.fmtps.end(),
	                   [](const std::string &fmtp) { return isVp9Profile2(fmtp); });
}

} // namespace

bool isVp9Profile2(const std::string &formatParameters) {
	static const std::regex profile2(R"((^|;)\s*profile-id=2\s*(;|$))", std::regex::ECMAScript);
	return std::regex_search(formatParameters, profile2);
}

int choosePayloadType(const rtc::Description::Media &section, MediaKind kind, bool hdr) {
	for (int payloadType : section.payloadTypes()) {
		// A static payload type may be listed without an rtpmap line; it can
		// never be one of our codecs, so it is passed over rather than fatal.
		if (!section.hasPayloadType(payloadType))
			continue;
		// An RTP header carries 7 bits of payload type: anything wider would
		// be answered as one type and sent as another.
		if (payloadType < 0 || payloadType > 127)
			continue;
		if (!isAcceptable(*section.rtpMap(payloadType), kind, hdr))
			continue;
		return payloadType;
	}
	throw std::runtime_error(hdr && kind == MediaKind::Video ? "hdr-unavailable"
	                                                         : "codec-unavailable");
}

} // namespace pravik
