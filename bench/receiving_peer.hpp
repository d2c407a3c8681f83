// The remote end of every benchmark connection: a libdatachannel peer that
// offers to receive one video and one audio track (the codecs and header
// extension ids a Chromium offer carries) and the playback channel, and only
// counts what arrives. Both send paths stream to a peer of this kind, so the
// receiving work is the same for both.
#pragma once

#include <rtc/rtc.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pravik::bench {

struct Arrivals {
	std::atomic<uint64_t> packets{0}; // RTP only
	std::atomic<uint64_t> bytes{0};   // SRTP-decrypted RTP bytes
};

class ReceivingPeer {
public:
	// Returns once the offer is made and its host candidates are gathered.
	ReceivingPeer();
	~ReceivingPeer();
	ReceivingPeer(const ReceivingPeer &) = delete;
	ReceivingPeer &operator=(const ReceivingPeer &) = delete;

	// The offer has no candidate lines: candidates travel only through
	// LoopbackCandidates, so that no check goes to another address.
	const std::string &offer() const { return mOffer; }
	// (candidate line, mid) pairs, as gathered.
	const std::vector<std::pair<std::string, std::string>> &candidates() const {
		return mCandidates;
	}

	void acceptAnswer(const std::string &sdp);
	void addCandidate(const std::string &line, const std::string &mid);
	bool connected() const;

	const Arrivals &video() const { return mVideo; }
	const Arrivals &audio() const { return mAudio; }

private:
	std::shared_ptr<rtc::PeerConnection> mPc;
	std::shared_ptr<rtc::Track> mVideoTrack;
	std::shared_ptr<rtc::Track> mAudioTrack;
	std::shared_ptr<rtc::DataChannel> mChannel;
	std::string mOffer;
	std::vector<std::pair<std::string, std::string>> mCandidates;
	Arrivals mVideo;
	Arrivals mAudio;
};

} // namespace pravik::bench
