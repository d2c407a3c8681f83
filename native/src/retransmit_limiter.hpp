// Bounds what a peer's NACKs can draw from a track.
#pragma once

#include <rtc/rtc.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pravik {

// The packets a track keeps for retransmission (libdatachannel's default).
inline constexpr size_t retransmitHistory = 512;

// Placed ahead of libdatachannel's RtcpNackResponder, which resends every
// number a NACK lists, repeats included and without limit: one 16-byte entry
// sent again and again drew hundreds of times its bytes from the host. Each
// NACK is rewritten to list only the packets that may go again:
// - a packet at most once per `resendInterval`. Another copy helps only once
//   the first could have been lost, about a round trip later; 100 ms covers
//   the round trips of most viewers (libwebrtc waits one measured round trip).
// - all of them within a credit that each packet sent adds its bytes to, up to
//   the bytes held for retransmission. Retransmissions then never outgrow what
//   the track sends (libwebrtc likewise caps them at the media rate): a NACK
//   flood at most doubles the connection's traffic, and after a quiet spell it
//   draws at most the history once.
// A NACK left with nothing to ask for is taken out of its compound.
class RetransmitLimiter final : public rtc::MediaHandler {
public:
	using Clock = std::chrono::steady_clock;
	static constexpr Clock::duration resendInterval = std::chrono::milliseconds(100);

	explicit RetransmitLimiter(std::function<Clock::time_point()> now = Clock::now);

	void incoming(rtc::message_vector &messages, const rtc::message_callback &send) override;
	void outgoing(rtc::message_vector &messages, const rtc::message_callback &send) override;

private:
	struct Sent {
		bool held = false;
		bool resent = false;
		uint16_t sequence = 0;
		size_t size = 0;
		Clock::time_point resentAt;
	};

	// The compound with each NACK cut down to what may go again; null when
	// nothing is left of it. Called with mMutex held.
	rtc::message_ptr limited(rtc::message_ptr compound, Clock::time_point now);
	bool mayResend(uint16_t sequence, Clock::time_point now);

	const std::function<Clock::time_point()> mNow;
	std::mutex mMutex;
	std::array<Sent, retransmitHistory> mSent; // by sequence number modulo the history
	size_t mHeldBytes = 0;
	size_t mCredit = 0;
};

} // namespace pravik
