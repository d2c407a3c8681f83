// pravik_rtc_delete while the peer floods the connection with key-frame
// requests and the host's callback is slow: once delete has returned, no event
// of any kind reaches the callback. And a host deleting from inside the
// key-frame event itself: delete returns there, and nothing follows.
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(DeleteRace, DeleteFromInsideTheKeyframeEventReturnsAndEndsTheEvents) {
	for (int round = 0; round < rounds / 5; ++round) {
		SCOPED_TRACE("round " + std::to_string(round));
		RemotePeer remote;
		HostLog log;
		std::atomic<pravik_rtc_peer *> handle{nullptr};
		std::atomic<bool> armed{false};
		std::atomic<bool> deletedInside{false};
		std::atomic<size_t> eventsAtDelete{0};
		log.onEvent = [&](const HostEvent &e) {
			if (!armed || e.kind != PRAVIK_RTC_EVENT_KEYFRAME)
				return;
			if (pravik_rtc_peer *h = handle.exchange(nullptr)) {
				pravik_rtc_delete(h);
				eventsAtDelete = log.events().size(); // this event is recorded next
				deletedInside = true;
			}
		};
		handle =
		    pravik_rtc_create(remote.offer().c_str(), 0, 0, nullptr, 0, &log, HostLog::callback);
		ASSERT_NE(handle.load(), nullptr) << pravik_rtc_error();
		ASSERT_TRUE(remote.connect(handle, log));
		const uint8_t byte = 0x92;
		ASSERT_EQ(pravik_rtc_send(handle, 1, &byte, 1, 0), 0);
		ASSERT_TRUE(remote.waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }));
		const uint32_t ssrc = rtpOnly(remote.videoPackets())[0].ssrc;
		armed = true;
		{
			PliFlood flood(remote, ssrc);
			ASSERT_TRUE(log.waitFor([&](const auto &) { return deletedInside.load(); }));
			std::this_thread::sleep_for(50ms); // the flood goes on after delete
		}
		std::this_thread::sleep_for(50ms);
		EXPECT_EQ(log.events().size(), eventsAtDelete + 1);
		if (pravik_rtc_peer *h = handle.exchange(nullptr))
			pravik_rtc_delete(h);
		if (HasFailure())
			break;
	}
}
