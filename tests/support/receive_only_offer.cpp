/*
 * Builds the media sections that a watching browser puts in its offer, following an OfferShape,
 * and opens the pre-negotiated playback channel. receiveOnlySections assigns each section's mid
 * from the number of sections already pushed, so each mid equals the section's position in the
 * offer. videoSection and audioSection take their direction and their extension ids from the
 * shape. They differ only in the codecs they offer.
 */
#include "receive_only_offer.hpp"

#include "pravik_rtc.h"

#include <string>

namespace pravik::test {

namespace {

rtc::Description::Direction direction(const OfferShape &shape) {
	return shape.sendsMedia ? rtc::Description::Direction::SendRecv
	                        : rtc::Description::Direction::RecvOnly;
}

rtc::Description::Video videoSection(const std::string &mid, const OfferShape &shape,
                                     uint32_t ssrc) {
	rtc::Description::Video video(mid, direction(shape));
	// An SSRC of 0 means none is announced, so the section gets no a=ssrc line.
	if (ssrc)
		video.addSSRC(ssrc, "remote-peer");
	video.addVP8Codec(96);
	video.addRtxCodec(97, 96, 90000);
	video.addVP9Codec(98, "profile-id=0");
	video.addVP9Codec(100, "profile-id=2");
	video.addH264Codec(102);
	if (shape.midExtId)
		video.addExtMap(rtc::Description::Entry::ExtMap(shape.midExtId, midUri));
	if (shape.colourSpaceExtId)
		video.addExtMap(rtc::Description::Entry::ExtMap(shape.colourSpaceExtId, colourSpaceUri));
	return video;
}

rtc::Description::Audio audioSection(const std::string &mid, const OfferShape &shape,
                                     uint32_t ssrc) {
	rtc::Description::Audio audio(mid, direction(shape));
	if (ssrc)
		audio.addSSRC(ssrc, "remote-peer");
	audio.addOpusCodec(111);
	audio.addPCMUCodec(0);
	if (shape.midExtId)
		audio.addExtMap(rtc::Description::Entry::ExtMap(shape.midExtId, midUri));
	return audio;
}

} // namespace

std::vector<rtc::Description::Media> receiveOnlySections(const OfferShape &shape) {
	std::vector<rtc::Description::Media> sections;
	// The mid is computed before the push, so the first section gets "0", the next "1", whatever
	// their kinds.
	auto nextMid = [&] { return std::to_string(sections.size()); };
	auto announced = [&](int index) {
		// Zero stays zero, meaning no SSRC. Otherwise video section i gets announcedSsrc + i and
		// audio gets announcedSsrc + videoSections. For example, 1000 with two video sections
		// gives 1000 and 1001 for video and 1002 for audio, even when audio comes first.
		return shape.announcedSsrc ? shape.announcedSsrc + uint32_t(index) : 0;
	};
	if (shape.audio && shape.audioFirst)
		sections.push_back(audioSection(nextMid(), shape, announced(shape.videoSections)));
	for (int i = 0; i < shape.videoSections; ++i)
		sections.push_back(videoSection(nextMid(), shape, announced(i)));
	if (shape.audio && !shape.audioFirst)
		sections.push_back(audioSection(nextMid(), shape, announced(shape.videoSections)));
	return sections;
}

std::shared_ptr<rtc::DataChannel> openPlaybackChannel(rtc::PeerConnection &pc) {
	rtc::DataChannelInit init;
	// Negotiated: both sides create the channel themselves on the fixed stream id instead of one
	// announcing it to the other.
	init.negotiated = true;
	init.id = PRAVIK_RTC_PLAYBACK_STREAM_ID;
	return pc.createDataChannel(PRAVIK_RTC_PLAYBACK_LABEL, init);
}

} // namespace pravik::test
