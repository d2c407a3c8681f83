// Full Intra Requests (RFC 5104) for the video track.
#pragma once

#include <rtc/rtc.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace pravik {

// The answer offers "ccm fir", but libdatachannel's PliHandler knows only PLI.
// A FIR names the streams it wants refreshed in its entries, each with a
// command sequence number; the peer repeats an entry with the same number
// until it sees the key frame, so only a new number for our SSRC is a new
// request.
class FirHandler final : public rtc::MediaHandler {
public:
	FirHandler(uint32_t ssrc, std::function<void()> onFir);

	void incoming(rtc::message_vector &messages, const rtc::message_callback &send) override;

private:
	// Whether the FCI of one FIR (entries of 8 bytes) asks anew for our SSRC.
	bool asksAnew(const std::byte *fci, size_t size);

	const uint32_t mSsrc;
	const std::function<void()> mOnFir;
	std::mutex mMutex;
	std::optional<uint8_t> mLastSequence;
};

} // namespace pravik
