/*
 * Builds a reference sender on a plain libdatachannel peer connection. It parses the receiving
 * peer's offer and reciprocates each media section. Each section is then edited with the same
 * payload choice and section editing as the library, and added as a track, with or without
 * stockChain's handlers. The local answer, local candidates and connected or failed state go
 * straight to the HostSide, and remote candidates arrive later through addCandidate.
 */
#include "bare_answerer.hpp"

#include "codec_choice.hpp"
#include "preview_packetizer.hpp"
#include "receive_only_offer.hpp"

#include <stdexcept>
#include <variant>

namespace pravik::bench {

// Each addToChain appends behind the handlers already there, so packets pass packetizer, SR
// reporter, NACK responder, then PLI handler. The PLI callback is empty, so a received PLI
// triggers nothing.
std::shared_ptr<rtc::MediaHandler> stockChain(const SectionConfig &config, bool video) {
	std::shared_ptr<rtc::MediaHandler> head;
	// Video takes length-separated NAL units, the framing asLengthPrefixedPieces produces, with
	// fragments capped at the library's own payload limit so both paths cut frames alike.
	if (video)
		head = std::make_shared<rtc::H264RtpPacketizer>(rtc::NalUnit::Separator::Length, config.rtp,
		                                                PreviewPacketizer::maxFragmentPayload);
	else
		head = std::make_shared<rtc::OpusRtpPacketizer>(config.rtp);
	head->addToChain(std::make_shared<rtc::RtcpSrReporter>(config.rtp));
	head->addToChain(std::make_shared<rtc::RtcpNackResponder>());
	head->addToChain(std::make_shared<rtc::PliHandler>([] {}));
	return head;
}

BareAnswerer::BareAnswerer(const std::string &offer, HostSide &host, Handlers handlers) {
	rtc::Configuration settings;
	// Negotiation is done by hand: the remote offer and the answer are set at the end of the
	// constructor, after every track and the channel exist.
	settings.disableAutoNegotiation = true;
	mPc = std::make_shared<rtc::PeerConnection>(settings);
	// These lambdas hold host by reference, so the host must outlive this object; the destructor
	// removes them with resetCallbacks before closing.
	mPc->onLocalDescription(
	    [&host](rtc::Description answer) { host.description(std::string(answer)); });
	mPc->onLocalCandidate([&host](rtc::Candidate candidate) {
		host.candidate(std::string(candidate), candidate.mid());
	});
	mPc->onStateChange([&host](rtc::PeerConnection::State state) {
		if (state == rtc::PeerConnection::State::Connected)
			host.state(true);
		else if (state == rtc::PeerConnection::State::Failed)
			host.state(false);
	});

	const rtc::Description description(offer, rtc::Description::Type::Offer);
	for (int i = 0; i < description.mediaCount(); ++i) {
		const auto entry = description.media(i);
		// Entries that are not a Media pointer, such as the application section, are skipped.
		const auto *offered = std::get_if<const rtc::Description::Media *>(&entry);
		if (!offered)
			continue;
		// The answer-side counterpart of the offered section, edited in place before it becomes a
		// track.
		rtc::Description::Media section = (*offered)->reciprocate();
		const bool video = section.type() == "video";
		const MediaKind kind = video ? MediaKind::Video : MediaKind::Audio;
		const int payloadType = choosePayloadType(section, kind, false);
		// config records the RTP settings the edited section carries; stockChain builds its
		// handlers from it and callers use it to write packets by hand.
		SectionConfig config = editAnswerSection(section, kind, false, payloadType);
		auto track = mPc->addTrack(std::move(section));
		// With Handlers::None the track has no handler, so callers send finished RTP packets. A
		// second section of the same kind replaces the earlier track and config.
		if (handlers == Handlers::Stock)
			track->setMediaHandler(stockChain(config, video));
		(video ? videoTrack : audioTrack) = track;
		(video ? videoConfig : audioConfig) = config;
	}
	// Both kinds are required; the destructor dereferences both tracks.
	if (!videoTrack || !audioTrack)
		throw std::runtime_error("the offer lacks a video or an audio section");

	// The channel is opened before the descriptions are set so the answer carries its section.
	mChannel = test::openPlaybackChannel(*mPc);

	// Remote offer first, then the answer; the answer's description event is what HostSide records
	// as answeredAt.
	mPc->setRemoteDescription(description);
	mPc->setLocalDescription(rtc::Description::Type::Answer);
}

BareAnswerer::~BareAnswerer() {
	// Callbacks are cleared before close() so the host's lambdas are not left registered during
	// shutdown.
	videoTrack->resetCallbacks();
	audioTrack->resetCallbacks();
	mChannel->resetCallbacks();
	mPc->resetCallbacks();
	mPc->close();
}

void BareAnswerer::addCandidate(const std::string &line, const std::string &mid) {
	mPc->addRemoteCandidate(rtc::Candidate(line, mid));
}

} // namespace pravik::bench
