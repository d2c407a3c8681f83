// Lets each incoming RTCP message through a track's handler chain once.
#pragma once

#include <rtc/rtc.hpp>

#include <memory>
#include <mutex>

namespace pravik {

// libdatachannel hands an RTCP compound to a track once for every SSRC it
// names that maps to the track. Peers that announce an SSRC in their
// receive-only sections (Firefox, aiortc) send feedback from it, so a PLI
// would raise two key-frame requests and a NACK two retransmissions. The
// deliveries of one compound are the same message object, one right after the
// other; a later packet, even with the same bytes, is a new one. Placed last
// in the chain, where incoming messages enter it.
class RtcpOnce final : public rtc::MediaHandler {
public:
	void incoming(rtc::message_vector &messages, const rtc::message_callback &send) override;

private:
	std::mutex mMutex;
	// Held weakly: once the message is gone nothing can match it, not even a
	// new message at the same address.
	std::weak_ptr<rtc::Message> mLast;
};

} // namespace pravik
