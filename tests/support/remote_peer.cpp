/*
 * Plays the watching browser on a libdatachannel peer connection. The constructor adds the shape's
 * sections and channel, sends their incoming data into per-track lists guarded by one mutex, and
 * blocks until the local offer exists. exchangeUntil then repeatedly reads the host log to carry
 * the library's answer and candidates in, sends this side's candidates out through the loopback
 * relay, and stops once a predicate holds. Every receive callback notifies mChanged, so each
 * waiting method wakes on any new packet or message and rechecks its own condition.
 */
#include "remote_peer.hpp"

#include "rtp_packet.hpp"

#include <stdexcept>
#include <thread>

namespace pravik::test {

// mVideoReceived is sized before any track exists because record captures references into it.
// Nothing resizes it afterwards, so those references stay valid.
RemotePeer::RemotePeer(OfferShape shape) : mVideoReceived(shape.videoSections) {
	rtc::Configuration config;
	// With auto-negotiation off, the offer is made only by the explicit setLocalDescription below,
	// after every track and the channel have been added.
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

	auto record = [this](Received &into) {
		return [this, &into](rtc::binary packet) {
			std::lock_guard lock(mMutex);
			into.packets.push_back(std::move(packet));
			mChanged.notify_all();
		};
	};
	for (auto &section : receiveOnlySections(shape)) {
		const bool audio = section.type() == "audio";
		auto track = mPc->addTrack(std::move(section));
		if (audio) {
			mAudioTrack = track;
			track->onMessage(record(mAudioReceived), nullptr);
		} else {
			// The index is the number of video tracks already pushed, so the n-th video section
			// records into mVideoReceived[n].
			track->onMessage(record(mVideoReceived[mVideoTracks.size()]), nullptr);
			mVideoTracks.push_back(track);
		}
	}

	if (shape.application) {
		mChannel = openPlaybackChannel(*mPc);
		mChannel->onMessage([this](rtc::message_variant message) {
			std::lock_guard lock(mMutex);
			mMessages.push_back(std::move(message));
			mChanged.notify_all();
		});
	}

	mPc->setLocalDescription(rtc::Description::Type::Offer);
	std::unique_lock lock(mMutex);
	// Waits up to eventTimeout for the onLocalDescription callback to fill mOffer. Throwing here
	// means no RemotePeer is constructed.
	if (!mChanged.wait_for(lock, eventTimeout, [this] { return !mOffer.empty(); }))
		throw std::runtime_error("the remote peer made no offer");
}

RemotePeer::~RemotePeer() {
	// The callbacks capture this, so they are cleared before closing, since the connection could
	// otherwise still run them during teardown.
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
			    // Both flags accumulate over the whole log, so a state reported in an earlier pass
			    // still counts.
			    connected = connected || (e.kind == PRAVIK_RTC_EVENT_STATE && e.a == "connected");
			    open = open || e.kind == PRAVIK_RTC_EVENT_PLAYBACK_OPEN;
		    }
		    // Requires this side's own state to be Connected as well, not just the library's
		    // report.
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
		// eventsSeen persists across passes, so each host event is applied once.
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
			// Only candidates not yet handed on are copied, under the lock. The library is then
			// called outside it, so the candidate callback is not held up meanwhile.
			mine.assign(mCandidates.begin() + candidatesSent, mCandidates.end());
		}
		for (const auto &c : mine) {
			// The count rises even when the relay drops a candidate, so a dropped candidate is
			// never retried.
			++candidatesSent;
			auto line = mRelay.peerCandidateForLibrary(std::string(c));
			if (line && route.forLibrary)
				line = route.forLibrary(*line);
			if (line && pravik_rtc_candidate(handle, line->c_str(), c.mid().c_str()) != 0) {
				// A connection that has already failed refuses it; otherwise it is a fault.
				const std::string error = pravik_rtc_error();
				// A refusal counts as success only if `done` holds within a second.
				if (log.waitFor(done, 1s))
					return true;
				throw std::runtime_error("candidate refused: " + error);
			}
		}

		// This short wait also paces the loop between passes over the log.
		if (log.waitFor(done, 10ms))
			return true;
	}
	return false;
}

std::shared_ptr<rtc::Track> RemotePeer::track(int videoSection) const {
	// A negative index picks the last video track; at() throws for any index out of range.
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

std::optional<uint32_t> RemotePeer::firstVideoSsrc(pravik_rtc_peer *handle) const {
	const uint8_t byte = 0;
	// One byte is enough for a packet to reach the last video track. rtpOnly skips any RTCP
	// arriving there first.
	if (pravik_rtc_send(handle, 1, &byte, 1, 0) != 0 ||
	    !waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }))
		return std::nullopt;
	return rtpOnly(videoPackets())[0].ssrc;
}

void RemotePeer::sendVideoRtcp(const rtc::binary &rtcp) {
	track(-1)->send(rtcp);
}

void RemotePeer::sendVideoRtp(const rtc::binary &rtp) {
	track(-1)->send(rtp);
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
