#include "offer_answer.hpp"

#include "answer_section.hpp"
#include "codec_choice.hpp"
#include "media_track.hpp"
#include "rtcp_guard.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace pravik {

namespace {

// The host's text, or the error named for the argument when it passed none.
// Checked where each call first reads it, so the failure is the same with
// every C++ runtime.
std::string hostText(const char *text, const char *nullError) {
	if (!text)
		throw std::invalid_argument(nullError);
	return text;
}

rtc::Configuration connectionSettings(bool relayOnly, const pravik_rtc_ice_server *servers,
                                      int32_t serverCount) {
	rtc::Configuration settings;
	if (serverCount > 0 && !servers)
		throw std::invalid_argument("null-servers");
	for (int32_t i = 0; i < serverCount; ++i) {
		const pravik_rtc_ice_server &entry = servers[i];
		rtc::IceServer server{hostText(entry.url, "null-server-url")};
		if (entry.username)
			server.username = entry.username;
		if (entry.password)
			server.password = entry.password;
		settings.iceServers.push_back(std::move(server));
	}
	settings.iceTransportPolicy =
	    relayOnly ? rtc::TransportPolicy::Relay : rtc::TransportPolicy::All;
	// We only ever answer: the answer is requested explicitly, once.
	settings.disableAutoNegotiation = true;
	return settings;
}

std::optional<MediaKind> kindOf(const rtc::Description::Media &section) {
	const std::string type = section.type();
	if (type == "video")
		return MediaKind::Video;
	if (type == "audio")
		return MediaKind::Audio;
	return std::nullopt;
}

// A channel the peer opens in-band has no reader here. Left open, its
// messages would pile up unread until its queue is full, and then block the
// connection's SCTP receive, and with it delete, on a thread of
// libdatachannel's shared pool. Closed at once, its messages are dropped as
// they arrive.
void closeInbandChannel(std::shared_ptr<rtc::DataChannel> channel) {
	channel->close();
}

} // namespace

std::unique_ptr<Peer> answerOffer(const char *offerSdp, bool hdr, bool relayOnly,
                                  const pravik_rtc_ice_server *servers, int32_t serverCount,
                                  Host host) {
	const rtc::Configuration settings = connectionSettings(relayOnly, servers, serverCount);

	auto peer = std::make_unique<Peer>();
	peer->pc = std::make_shared<rtc::PeerConnection>(settings);
	peer->pc->setMediaHandler(std::make_shared<RtcpGuard>());
	peer->resolver = std::make_unique<CandidateResolver>(peer->pc);
	peer->pc->onLocalDescription(relayDescription(host));
	peer->pc->onLocalCandidate(relayCandidate(host));
	peer->pc->onStateChange(relayState(host, peer->endGate));
	peer->pc->onDataChannel(closeInbandChannel);

	const rtc::Description offer(hostText(offerSdp, "null-offer"), rtc::Description::Type::Offer);

	for (int i = 0; i < offer.mediaCount(); ++i) {
		const auto entry = offer.media(i);
		const auto *offered = std::get_if<const rtc::Description::Media *>(&entry);
		if (!offered)
			continue; // the application section is libdatachannel's to answer
		rtc::Description::Media section = (*offered)->reciprocate();
		const auto kind = kindOf(section);
		if (!kind)
			continue;
		const int payloadType = choosePayloadType(section, *kind, hdr);
		const SectionConfig config = editAnswerSection(section, *kind, hdr, payloadType);
		addMediaTrack(*peer, std::move(section), config, *kind, hdr, host);
	}
	if (!peer->videoTrack || !peer->audioTrack)
		throw std::runtime_error("codec-unavailable");

	rtc::DataChannelInit init;
	init.negotiated = true;
	init.id = PRAVIK_RTC_PLAYBACK_STREAM_ID;
	peer->playbackChannel = peer->pc->createDataChannel(PRAVIK_RTC_PLAYBACK_LABEL, init);
	peer->playbackChannel->onOpen(relayPlaybackOpen(host));
	peer->playbackChannel->onMessage(dropPlaybackMessage);

	peer->pc->setRemoteDescription(offer);
	peer->pc->setLocalDescription(rtc::Description::Type::Answer, rtc::LocalDescriptionInit{});
	return peer;
}

void addRemoteCandidate(Peer &peer, const char *candidate, const char *mid) {
	std::string midText = hostText(mid, "null-mid");
	std::string candidateText = hostText(candidate, "null-candidate");
	rtc::Candidate remote(std::move(candidateText), std::move(midText));
	// A host name goes to our resolver: libdatachannel would start a thread of
	// its own for each one.
	if (remote.resolve(rtc::Candidate::ResolveMode::Simple))
		peer.pc->addRemoteCandidate(std::move(remote));
	else
		peer.resolver->add(std::move(remote));
}

void sendUnit(Peer &peer, bool video, const void *data, int32_t size, uint32_t timestamp) {
	const std::shared_ptr<rtc::Track> track = video ? peer.videoTrack : peer.audioTrack;
	if (!track || !track->isOpen())
		return;
	const std::shared_ptr<rtc::RtpPacketizationConfig> config =
	    video ? peer.videoConfig : peer.audioConfig;
	config->timestamp = config->startTimestamp + timestamp;
	// A negative size is refused as the standard library would refuse a
	// vector that large, but before any pointer arithmetic on data.
	if (size < 0)
		throw std::length_error("cannot create std::vector larger than max_size()");
	if (size > 0 && !data)
		throw std::invalid_argument("null-data");
	track->send(static_cast<const std::byte *>(data), static_cast<size_t>(size));
}

void sendPlayback(Peer &peer, const char *text) {
	if (!peer.playbackChannel->isOpen())
		return;
	std::string message = hostText(text, "null-text");
	peer.playbackChannel->send(rtc::message_variant(std::move(message)));
}

} // namespace pravik
