// pravik_rtc_delete while the peer floods the connection with key-frame
// requests and the host's callback is slow: once delete has returned, no event
// of any kind reaches the callback. And a host deleting from inside the
// key-frame event itself: delete returns there, and nothing follows.
#include "rtcp_packets.hpp"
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
		const auto ssrc = c.remote.firstVideoSsrc(c.handle);
		ASSERT_TRUE(ssrc);
		{
			PliFlood flood(c.remote, *ssrc);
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

// The host of the test below: deletes its connection from inside the first
// key-frame event once armed, and says when that event has returned.
struct DeletingHost {
	HostLog log;
	std::atomic<pravik_rtc_peer *> handle{nullptr};
	std::atomic<bool> armed{false};
	std::atomic<size_t> eventsAtDelete{0};
	std::atomic<bool> deletingEventReturned{false};

	static void callback(void *userData, int32_t kind, const char *a, const char *b) {
		auto *self = static_cast<DeletingHost *>(userData);
		bool deletedHere = false;
		if (self->armed && kind == PRAVIK_RTC_EVENT_KEYFRAME) {
			if (pravik_rtc_peer *h = self->handle.exchange(nullptr)) {
				pravik_rtc_delete(h);
				self->eventsAtDelete = self->log.events().size(); // this event is recorded next
				deletedHere = true;
			}
		}
		HostLog::callback(&self->log, kind, a, b);
		if (deletedHere)
			self->deletingEventReturned = true;
	}

	bool waitForTheDeletingEvent() const {
		const auto deadline = std::chrono::steady_clock::now() + eventTimeout;
		while (!deletingEventReturned && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(1ms);
		return deletingEventReturned;
	}
};

TEST(DeleteRace, DeleteFromInsideTheKeyframeEventReturnsAndEndsTheEvents) {
	for (int round = 0; round < rounds / 5; ++round) {
		SCOPED_TRACE("round " + std::to_string(round));
		RemotePeer remote;
		DeletingHost host;
		host.handle = pravik_rtc_create(remote.offer().c_str(), 0, 0, nullptr, 0, &host,
		                                DeletingHost::callback);
		ASSERT_NE(host.handle.load(), nullptr) << pravik_rtc_error();
		ASSERT_TRUE(remote.connect(host.handle, host.log));
		const auto ssrc = remote.firstVideoSsrc(host.handle);
		ASSERT_TRUE(ssrc);
		host.armed = true;
		{
			PliFlood flood(remote, *ssrc);
			ASSERT_TRUE(host.waitForTheDeletingEvent());
			std::this_thread::sleep_for(50ms); // the flood goes on after delete
		}
		std::this_thread::sleep_for(50ms);
		EXPECT_EQ(host.log.events().size(), host.eventsAtDelete + 1);
		if (pravik_rtc_peer *h = host.handle.exchange(nullptr))
			pravik_rtc_delete(h);
		if (HasFailure())
			break;
	}
}
