#include "receiving_peer.hpp"

#include "receive_only_offer.hpp"
#include "rtp_packet.hpp"
#include "sdp_text.hpp"

#include <future>
#include <mutex>
#include <stdexcept>

namespace pravik::bench {

namespace {

constexpr auto setupTimeout = std::chrono::seconds(30);

// One video and one audio section with the header extension ids a Chromium offer carries.
test::OfferShape chromiumLike() {
	test::OfferShape shape;
	shape.midExtId = 9;
	shape.colourSpaceExtId = 8;
	return shape;
}

// Counts RTP only; the sender reports that share the track are not media.
std::function<void(rtc::binary)> counter(Arrivals &into) {
	return [&into](rtc::binary packet) {
		if (test::isRtcp(packet))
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

	for (auto &section : test::receiveOnlySections(chromiumLike())) {
		const bool video = section.type() == "video";
		auto &track = video ? mVideoTrack : mAudioTrack;
		track = mPc->addTrack(std::move(section));
		track->onMessage(counter(video ? mVideo : mAudio), nullptr);
	}
	mChannel = test::openPlaybackChannel(*mPc);

	mPc->setLocalDescription(rtc::Description::Type::Offer);
	if (gathered.get_future().wait_for(setupTimeout) != std::future_status::ready)
		throw std::runtime_error("the receiving peer gathered no candidates");
	mPc->onLocalCandidate(nullptr);
	mPc->onGatheringStateChange(nullptr);
	mOffer = asDtlsClient(test::withoutCandidates(std::string(*mPc->localDescription())));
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
