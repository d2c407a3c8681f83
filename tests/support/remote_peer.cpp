#include "remote_peer.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace pravik::test {

std::string readFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string fixtureOffer(const std::string &name) {
	const std::string text = readFile(std::string(PRAVIK_FIXTURES_DIR) + "/offers/" + name);
	std::istringstream lines(text);
	std::string line, kept;
	while (std::getline(lines, line))
		if (line.rfind("a=candidate:", 0) != 0 && line.rfind("a=end-of-candidates", 0) != 0)
			kept += line + "\n"; // the line keeps its CR
	return kept;
}

bool isRtcp(const rtc::binary &packet) {
	if (packet.size() < 2)
		return false;
	const auto type = std::to_integer<uint8_t>(packet[1]);
	return type >= 192 && type <= 223;
}

namespace {

rtc::Description::Video videoSection(const std::string &mid, const OfferShape &shape,
                                     uint32_t ssrc) {
	rtc::Description::Video video(mid, rtc::Description::Direction::RecvOnly);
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
	rtc::Description::Audio audio(mid, rtc::Description::Direction::RecvOnly);
	if (ssrc)
		audio.addSSRC(ssrc, "remote-peer");
	audio.addOpusCodec(111);
	audio.addPCMUCodec(0);
	if (shape.midExtId)
		audio.addExtMap(rtc::Description::Entry::ExtMap(shape.midExtId, midUri));
	return audio;
}

} // namespace

RemotePeer::RemotePeer(OfferShape shape) : mVideoReceived(shape.videoSections) {
	rtc::Configuration config;
	config.disableAutoNegotiation = true;
	mPc = std::make_shared<rtc::PeerConnection>(config);

	mPc->onLocalDescription([this](rtc::Description description) {
		std::lock_guard lock(mMutex);
		mOffer = std::string(description);
		mChanged.notify_all();
	});
	mPc->onLocalCandidate([this](rtc::Candidate candidate) {
		std::lock_guard lock(mMutex);
		mCandidates.push_back(std::move(candidate));
	});

	int mid = 0;
	auto record = [this](Received &into) {
		return [this, &into](rtc::binary packet) {
			std::lock_guard lock(mMutex);
			into.packets.push_back(std::move(packet));
			mChanged.notify_all();
		};
	};
	auto addAudio = [&] {
		const uint32_t ssrc =
		    shape.announcedSsrc ? shape.announcedSsrc + uint32_t(shape.videoSections) : 0;
		mAudioTrack = mPc->addTrack(audioSection(std::to_string(mid++), shape, ssrc));
		mAudioTrack->onMessage(record(mAudioReceived), nullptr);
	};
	if (shape.audio && shape.audioFirst)
		addAudio();
	for (int i = 0; i < shape.videoSections; ++i) {
		const uint32_t ssrc = shape.announcedSsrc ? shape.announcedSsrc + uint32_t(i) : 0;
		auto track = mPc->addTrack(videoSection(std::to_string(mid++), shape, ssrc));
		track->onMessage(record(mVideoReceived[i]), nullptr);
		mVideoTracks.push_back(track);
	}
	if (shape.audio && !shape.audioFirst)
		addAudio();

	if (shape.application) {
		rtc::DataChannelInit init;
		init.negotiated = true;
		init.id = PRAVIK_RTC_PLAYBACK_STREAM_ID;
		mChannel = mPc->createDataChannel(PRAVIK_RTC_PLAYBACK_LABEL, init);
		mChannel->onMessage([this](rtc::message_variant message) {
			std::lock_guard lock(mMutex);
			mMessages.push_back(std::move(message));
			mChanged.notify_all();
		});
	}

	mPc->setLocalDescription(rtc::Description::Type::Offer);
	std::unique_lock lock(mMutex);
	if (!mChanged.wait_for(lock, eventTimeout, [this] { return !mOffer.empty(); }))
		throw std::runtime_error("the remote peer made no offer");
}

RemotePeer::~RemotePeer() {
	for (auto &t : mVideoTracks)
		t->resetCallbacks();
	if (mAudioTrack)
		mAudioTrack->resetCallbacks();
	if (mChannel)
		mChannel->resetCallbacks();
	mPc->resetCallbacks();
	mPc->close();
}

bool RemotePeer::connect(pravik_rtc_peer *handle, const HostLog &log, bool waitForPlayback,
                         const CandidateRoute &route) {
	return exchangeUntil(
	    handle, log,
	    [&](const std::vector<HostEvent> &all) {
		    bool connected = false, open = false;
		    for (const auto &e : all) {
			    connected = connected || (e.kind == PRAVIK_RTC_EVENT_STATE && e.a == "connected");
			    open = open || e.kind == PRAVIK_RTC_EVENT_PLAYBACK_OPEN;
		    }
		    return connected && (open || !waitForPlayback) &&
		           mPc->state() == rtc::PeerConnection::State::Connected;
	    },
	    eventTimeout, route);
}

bool RemotePeer::exchangeUntil(pravik_rtc_peer *handle, const HostLog &log,
                               const std::function<bool(const std::vector<HostEvent> &)> &done,
                               std::chrono::milliseconds timeout, const CandidateRoute &route) {
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	bool answered = false;
	size_t eventsSeen = 0, candidatesSent = 0;
	while (std::chrono::steady_clock::now() < deadline) {
		const auto events = log.events();
		for (; eventsSeen < events.size(); ++eventsSeen) {
			const HostEvent &e = events[eventsSeen];
			if (e.kind == PRAVIK_RTC_EVENT_DESCRIPTION) {
				mPc->setRemoteDescription(rtc::Description(e.a, rtc::Description::Type::Answer));
				answered = true;
			} else if (e.kind == PRAVIK_RTC_EVENT_CANDIDATE) {
				if (!answered)
					break; // a candidate before the answer: try again once it is applied
				// The relay learns where the library listens either way.
				if (auto line = mRelay.libraryCandidateForPeer(e.a); line && route.toPeer)
					mPc->addRemoteCandidate(rtc::Candidate(*line, e.b));
			}
		}
		std::vector<rtc::Candidate> mine;
		{
			std::lock_guard lock(mMutex);
			mine.assign(mCandidates.begin() + candidatesSent, mCandidates.end());
		}
		for (const auto &c : mine) {
			++candidatesSent;
			auto line = mRelay.peerCandidateForLibrary(std::string(c));
			if (line && route.forLibrary)
				line = route.forLibrary(*line);
			if (line && pravik_rtc_candidate(handle, line->c_str(), c.mid().c_str()) != 0) {
				// A connection that has already failed refuses it; otherwise it is a fault.
				const std::string error = pravik_rtc_error();
				if (log.waitFor(done, 1s))
					return true;
				throw std::runtime_error("candidate refused: " + error);
			}
		}

		if (log.waitFor(done, 10ms))
			return true;
	}
	return false;
}

std::shared_ptr<rtc::Track> RemotePeer::track(int videoSection) const {
	return mVideoTracks.at(videoSection < 0 ? mVideoTracks.size() - 1 : videoSection);
}

std::vector<rtc::binary> RemotePeer::videoPackets(int section) const {
	std::lock_guard lock(mMutex);
	return mVideoReceived.at(section < 0 ? mVideoReceived.size() - 1 : section).packets;
}

std::vector<rtc::binary> RemotePeer::audioPackets() const {
	std::lock_guard lock(mMutex);
	return mAudioReceived.packets;
}

bool RemotePeer::waitFor(const Received &track,
                         const std::function<bool(const std::vector<rtc::binary> &)> &done) const {
	std::unique_lock lock(mMutex);
	return mChanged.wait_for(lock, eventTimeout, [&] { return done(track.packets); });
}

bool RemotePeer::waitForVideo(const std::function<bool(const std::vector<rtc::binary> &)> &done,
                              int section) const {
	return waitFor(mVideoReceived.at(section < 0 ? mVideoReceived.size() - 1 : section), done);
}

bool RemotePeer::waitForAudio(
    const std::function<bool(const std::vector<rtc::binary> &)> &done) const {
	return waitFor(mAudioReceived, done);
}

void RemotePeer::sendVideoRtcp(const rtc::binary &rtcp) {
	track(-1)->send(rtcp);
}

void RemotePeer::sendAudioRtcp(const rtc::binary &rtcp) {
	mAudioTrack->send(rtcp);
}

std::vector<rtc::message_variant> RemotePeer::playbackMessages() const {
	std::lock_guard lock(mMutex);
	return mMessages;
}

bool RemotePeer::waitForPlayback(size_t count) const {
	std::unique_lock lock(mMutex);
	return mChanged.wait_for(lock, eventTimeout, [&] { return mMessages.size() >= count; });
}

void RemotePeer::sendPlaybackText(const std::string &text) {
	mChannel->send(text);
}

void RemotePeer::sendPlaybackBinary(const rtc::binary &bytes) {
	mChannel->send(bytes);
}

} // namespace pravik::test
