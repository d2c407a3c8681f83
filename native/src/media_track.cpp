/*
 * Builds the RTP handler chain for one send-only track and attaches it to a track added from an
 * answered section. Outgoing frames enter at the packetizer; the packetizer and the sender-report
 * reporter hold the same configuration object, so both see one SSRC and timestamp. Video key-frame
 * requests from PLI and FIR end in the host's keyframe relay.
 */
#include "media_track.hpp"

#include "fir_handler.hpp"
#include "preview_packetizer.hpp"
#include "retransmit_limiter.hpp"
#include "rtcp_once.hpp"

namespace pravik {

std::shared_ptr<rtc::MediaHandler> makeHandlerChain(const SectionConfig &config, MediaKind kind,
                                                    bool hdr, std::function<void()> onKeyframe,
                                                    KeyframeClock now) {
	const bool video = kind == MediaKind::Video;
	std::shared_ptr<rtc::MediaHandler> head;
	if (video)
		head = std::make_shared<PreviewPacketizer>(config.rtp, hdr, config.colourSpace);
	else
		head = std::make_shared<rtc::AudioRtpPacketizer<48000>>(config.rtp);
	head->addToChain(std::make_shared<rtc::RtcpSrReporter>(config.rtp));
	head->addToChain(std::make_shared<rtc::RtcpNackResponder>(retransmitHistory));
	// Incoming NACKs reach it first; it sees what the responder stores.
	head->addToChain(std::make_shared<RetransmitLimiter>());
	if (video) {
		// One interval for both kinds of request: the connection has one encoder.
		auto interval = std::make_shared<KeyframeInterval>(std::move(onKeyframe), std::move(now));
		// Because both handlers share this interval, a PLI and a new FIR arriving 100 ms apart
		// relay a single request.
		auto request = [interval] { interval->request(); };
		head->addToChain(std::make_shared<rtc::PliHandler>(request));
		head->addToChain(std::make_shared<FirHandler>(config.rtp->ssrc, request));
	}
	// Incoming messages run through the chain from its end.
	head->addToChain(std::make_shared<RtcpOnce>());
	return head;
}

void addMediaTrack(Peer &peer, rtc::Description::Media section, const SectionConfig &config,
                   MediaKind kind, bool hdr, const Host &host) {
	auto track = peer.pc->addTrack(std::move(section));
	const bool video = kind == MediaKind::Video;
	// Audio passes a null onKeyframe, which only the video branch reads.
	track->setMediaHandler(makeHandlerChain(
	    config, kind, hdr, video ? relayKeyframe(host, peer.keyframeGate) : nullptr));

	if (video) {
		// These are the objects the packetizers hold, so sendUnit's timestamp writes reach the
		// packets.
		peer.videoTrack = track;
		peer.videoConfig = config.rtp;
	} else {
		peer.audioTrack = track;
		peer.audioConfig = config.rtp;
	}
}

} // namespace pravik
