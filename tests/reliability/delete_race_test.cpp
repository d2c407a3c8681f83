// pravik_rtc_delete while the peer floods the connection with key-frame
// requests and the host's callback is slow: once delete has returned, no event
// of any kind reaches the callback.
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 50;

// Sends PLIs for the video SSRC in a tight loop until told to stop, or until
// the connection is gone under it.
class PliFlood {
public:
	PliFlood(RemotePeer &remote, uint32_t ssrc)
	    : mThread([this, &remote, ssrc] {
		      const rtc::binary pli = rtcpPli(1, ssrc);
		      while (!mStop) {
			      try {
				      remote.sendVideoRtcp(pli);
			      } catch (const std::exception &) {
				      return;
			      }
			      std::this_thread::yield();
		      }
	      }) {}
	~PliFlood() {
		mStop = true;
		mThread.join();
	}

private:
	std::atomic<bool> mStop{false};
	std::thread mThread;
};

} // namespace

TEST(DeleteRace, NoEventReachesASlowCallbackOnceDeleteHasReturned) {
	for (int round = 0; round < rounds; ++round) {
		SCOPED_TRACE("round " + std::to_string(round));
		WatchedConnection c([](const HostEvent &) { std::this_thread::sleep_for(1ms); });
		ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
		ASSERT_TRUE(c.connect());
		const uint8_t byte = 0x92;
		ASSERT_EQ(pravik_rtc_send(c.handle, 1, &byte, 1, 0), 0);
		ASSERT_TRUE(c.remote.waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }));
		const uint32_t ssrc = rtpOnly(c.remote.videoPackets())[0].ssrc;
		{
			PliFlood flood(c.remote, ssrc);
			ASSERT_TRUE(c.log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, 3));
			c.remove();
			std::this_thread::sleep_for(50ms); // the flood goes on after delete
		}
		std::this_thread::sleep_for(50ms);
		EXPECT_EQ(c.lateEvents(), 0u);
		if (HasFailure())
			break;
	}
}
