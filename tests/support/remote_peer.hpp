// A remote WebRTC peer built on libdatachannel: it plays the browser that a
// host streams to. It makes a receive-only offer, relays the signalling with
// a connection made by pravik_rtc_create, and records the raw RTP and RTCP
// and the playback messages that reach it.
#pragma once

#include "host_log.hpp"
#include "loopback_relay.hpp"
#include "pravik_rtc.h"
#include "receive_only_offer.hpp"
#include "sdp_text.hpp"

#include <rtc/rtc.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pravik::test {

// How RemotePeer::connect passes the candidates; by default each side gets the
// other's, pointed at the relay. `forLibrary` rewrites the peer's line before
// the library gets it (e.g. to name its address by host name). With `toPeer`
// off the peer learns none of the library's candidates, so only checks sent by
// the library can find the pair.
struct CandidateRoute {
	std::function<std::string(const std::string &)> forLibrary;
	bool toPeer = true;
};

class RemotePeer {
public:
	explicit RemotePeer(OfferShape shape = {});
	~RemotePeer();

	const std::string &offer() const { return mOffer; }

	// Relays the answer and candidates both ways (through the loopback
	// relay, see relay()) until the library reports
	// "connected" (and the playback channel opened, when asked) and this side
	// is connected too. Runs on the calling (host) thread.
	bool connect(pravik_rtc_peer *handle, const HostLog &log, bool waitForPlayback = true,
	             const CandidateRoute &route = {});
	// Relays the signalling the same way until `done` holds over the host's
	// events; false on time-out.
	bool exchangeUntil(pravik_rtc_peer *handle, const HostLog &log,
	                   const std::function<bool(const std::vector<HostEvent> &)> &done,
	                   std::chrono::milliseconds timeout = eventTimeout,
	                   const CandidateRoute &route = {});

	// What arrived on the n-th video section's track, or on the audio track.
	std::vector<rtc::binary> videoPackets(int section = -1) const;
	std::vector<rtc::binary> audioPackets() const;
	// Waits until `done` holds over what arrived on that track.
	bool waitForVideo(const std::function<bool(const std::vector<rtc::binary> &)> &done,
	                  int section = -1) const;
	bool waitForAudio(const std::function<bool(const std::vector<rtc::binary> &)> &done) const;
	// Sends a one-byte frame through `handle` and returns the SSRC its packet
	// arrives with on the last video track; nullopt when none arrives.
	std::optional<uint32_t> firstVideoSsrc(pravik_rtc_peer *handle) const;

	// Sends raw RTCP towards the library on the last video track or the audio track.
	void sendVideoRtcp(const rtc::binary &rtcp);
	void sendAudioRtcp(const rtc::binary &rtcp);
	// Sends raw RTP on the last video track; only a shape that sends media may.
	void sendVideoRtp(const rtc::binary &rtp);

	std::vector<rtc::message_variant> playbackMessages() const;
	bool waitForPlayback(size_t count) const;
	void sendPlaybackText(const std::string &text);
	void sendPlaybackBinary(const rtc::binary &bytes);

	rtc::PeerConnection &pc() { return *mPc; }
	// Every media packet passes through it; a test may make it drop some.
	LoopbackRelay &relay() { return mRelay; }

private:
	struct Received {
		std::vector<rtc::binary> packets;
	};
	bool waitFor(const Received &track,
	             const std::function<bool(const std::vector<rtc::binary> &)> &done) const;
	std::shared_ptr<rtc::Track> track(int videoSection) const;

	LoopbackRelay mRelay;
	std::shared_ptr<rtc::PeerConnection> mPc;
	std::vector<std::shared_ptr<rtc::Track>> mVideoTracks;
	std::shared_ptr<rtc::Track> mAudioTrack;
	std::shared_ptr<rtc::DataChannel> mChannel;

	mutable std::mutex mMutex;
	mutable std::condition_variable mChanged;
	std::string mOffer;
	std::vector<rtc::Candidate> mCandidates;
	std::vector<Received> mVideoReceived;
	Received mAudioReceived;
	std::vector<rtc::message_variant> mMessages;
};

} // namespace pravik::test
