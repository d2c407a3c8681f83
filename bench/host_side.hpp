// The host's signalling between one sending connection and its receiving
// peer, done as a host would: the answer and each candidate go to the peer
// as their events arrive, the peer's candidates go to the sender once it
// exists. It notes when the answer and "connected" arrived.
#pragma once

#include "loopback_candidates.hpp"
#include "receiving_peer.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace pravik::bench {

using Clock = std::chrono::steady_clock;

class HostSide {
public:
	explicit HostSide(ReceivingPeer &peer) : mPeer(peer) {}
	HostSide(const HostSide &) = delete;
	HostSide &operator=(const HostSide &) = delete;

	// The library's callback; userData is the HostSide.
	static void callback(void *userData, int32_t kind, const char *a, const char *b);

	void description(const std::string &sdp);
	void candidate(const std::string &line, const std::string &mid);
	void state(bool connected);

	using AddCandidate = std::function<void(const std::string &line, const std::string &mid)>;
	void sendPeerCandidates(const AddCandidate &add);

	// Until the sender said "connected" and the peer is connected too.
	bool waitConnected(std::chrono::seconds timeout);
	std::optional<Clock::time_point> answeredAt() const;
	std::optional<Clock::time_point> connectedAt() const;

private:
	ReceivingPeer &mPeer;
	LoopbackCandidates mToPeer;
	LoopbackCandidates mToSender;
	mutable std::mutex mMutex;
	std::condition_variable mChanged;
	std::optional<Clock::time_point> mAnswered;
	std::optional<Clock::time_point> mConnected;
	bool mFailed = false;
};

} // namespace pravik::bench
