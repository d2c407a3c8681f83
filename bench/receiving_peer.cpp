#include "receiving_peer.hpp"

#include "pravik_rtc.h"

#include <future>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace pravik::bench {

namespace {

constexpr int midId = 9;
constexpr int colourSpaceId = 8;
constexpr auto setupTimeout = std::chrono::seconds(30);

rtc::Description::Video videoSection() {
	rtc::Description::Video video("0", rtc::Description::Direction::RecvOnly);
	video.addVP8Codec(96);
	video.addRtxCodec(97, 96, 90000);
	video.addVP9Codec(98, "profile-id=0");
	video.addVP9Codec(100, "profile-id=2");
	video.addH264Codec(102);
	video.addExtMap(rtc::Description::Entry::ExtMap(
	    colourSpaceId, "http://www.webrtc.org/experiments/rtp-hdrext/color-space"));
	video.addExtMap(rtc::Description::Entry::ExtMap(midId, "urn:ietf:params:rtp-hdrext:sdes:mid"));
	return video;
}

rtc::Description::Audio audioSection() {
	rtc::Description::Audio audio("1", rtc::Description::Direction::RecvOnly);
	audio.addOpusCodec(111);
	audio.addPCMUCodec(0);
	audio.addExtMap(rtc::Description::Entry::ExtMap(midId, "urn:ietf:params:rtp-hdrext:sdes:mid"));
	return audio;
}

// Counts RTP only; the sender reports that share the track are not media.
std::function<void(rtc::binary)> counter(Arrivals &into) {
	return [&into](rtc::binary packet) {
		if (rtc::IsRtcp(packet))
			return;
		into.packets.fetch_add(1, std::memory_order_relaxed);
		into.bytes.fetch_add(packet.size(), std::memory_order_relaxed);
	};
}

// libdatachannel drops DTLS records that arrive before its own ICE is up,
// and on loopback the answerer's ICE often completes first: its first flight
// would be lost and resent only after DTLS's 1 s timer (a browser keeps such
// early records). As the DTLS client, this peer speaks first only once the
// answerer's ICE is connected, so the connection time is the stack's own.
std::string asDtlsClient(std::string sdp) {
	const std::string actpass = "a=setup:actpass";
	for (size_t at = sdp.find(actpass); at != std::string::npos; at = sdp.find(actpass, at))
		sdp.replace(at, actpass.size(), "a=setup:active");
	return sdp;
}

} // namespace

std::string withoutCandidates(const std::string &sdp) {
	std::string kept;
	size_t at = 0;
	while (at < sdp.size()) {
		size_t end = sdp.find('\n', at);
		end = end == std::string::npos ? sdp.size() : end + 1;
		const auto line = std::string_view(sdp).substr(at, end - at);
		if (line.rfind("a=candidate:", 0) != 0 && line.rfind("a=end-of-candidates", 0) != 0)
			kept += line;
		at = end;
	}
	return kept;
}

ReceivingPeer::ReceivingPeer() {
	rtc::Configuration config;
	config.disableAutoNegotiation = true;
	mPc = std::make_shared<rtc::PeerConnection>(config);

	std::mutex mutex;
	std::promise<void> gathered;
	mPc->onLocalCandidate([this, &mutex](rtc::Candidate candidate) {
		std::lock_guard lock(mutex);
		mCandidates.emplace_back(std::string(candidate), candidate.mid());
	});
	mPc->onGatheringStateChange([&gathered](rtc::PeerConnection::GatheringState state) {
		if (state == rtc::PeerConnection::GatheringState::Complete)
			gathered.set_value();
	});

	mVideoTrack = mPc->addTrack(videoSection());
	mVideoTrack->onMessage(counter(mVideo), nullptr);
	mAudioTrack = mPc->addTrack(audioSection());
	mAudioTrack->onMessage(counter(mAudio), nullptr);
	rtc::DataChannelInit init;
	init.negotiated = true;
	init.id = PRAVIK_RTC_PLAYBACK_STREAM_ID;
	mChannel = mPc->createDataChannel(PRAVIK_RTC_PLAYBACK_LABEL, init);

	mPc->setLocalDescription(rtc::Description::Type::Offer);
	if (gathered.get_future().wait_for(setupTimeout) != std::future_status::ready)
		throw std::runtime_error("the receiving peer gathered no candidates");
	mPc->onLocalCandidate(nullptr);
	mPc->onGatheringStateChange(nullptr);
	mOffer = asDtlsClient(withoutCandidates(std::string(*mPc->localDescription())));
}

ReceivingPeer::~ReceivingPeer() {
	mVideoTrack->resetCallbacks();
	mAudioTrack->resetCallbacks();
	mChannel->resetCallbacks();
	mPc->resetCallbacks();
	mPc->close();
}

void ReceivingPeer::acceptAnswer(const std::string &sdp) {
	mPc->setRemoteDescription(rtc::Description(sdp, rtc::Description::Type::Answer));
}

void ReceivingPeer::addCandidate(const std::string &line, const std::string &mid) {
	mPc->addRemoteCandidate(rtc::Candidate(line, mid));
}

bool ReceivingPeer::connected() const {
	return mPc->state() == rtc::PeerConnection::State::Connected;
}

} // namespace pravik::bench
