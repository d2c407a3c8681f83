// What a browser offers when it only watches: receive-only media sections and
// the pre-negotiated playback channel, for the peers of the tests and of the
// benchmark alike.
#pragma once

#include <rtc/rtc.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace pravik::test {

inline constexpr const char *midUri = "urn:ietf:params:rtp-hdrext:sdes:mid";
inline constexpr const char *colourSpaceUri =
    "http://www.webrtc.org/experiments/rtp-hdrext/color-space";

// What the offer holds. Video sections offer VP8 96 (+rtx 97), VP9 profile 0
// as 98 and profile 2 as 100, H264 102; audio offers Opus 111 and PCMU 0.
struct OfferShape {
	int videoSections = 1;
	bool audio = true;
	bool audioFirst = false;
	bool application = true;
	int midExtId = 1;         // 0: not offered
	int colourSpaceExtId = 2; // 0: not offered
	// As Firefox and aiortc do: an a=ssrc line in each receive-only section
	// (this one on the first video section, the next ones after it), the
	// SSRCs their RTCP is sent from. 0: none.
	uint32_t announcedSsrc = 0;
	// As a page that sends a camera of its own: the media sections are sendrecv.
	bool sendsMedia = false;
};

// The media sections of `shape` in offer order, their mids "0", "1", ...
// (the application section is not among them: see openPlaybackChannel).
std::vector<rtc::Description::Media> receiveOnlySections(const OfferShape &shape);

// The playback channel as the remote page opens it: negotiated, with the
// header's label and stream id.
std::shared_ptr<rtc::DataChannel> openPlaybackChannel(rtc::PeerConnection &pc);

} // namespace pravik::test
