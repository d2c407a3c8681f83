// Remote peers that misbehave on a live connection, one row each: whatever
// they send, the host's memory and threads stay within a margin of what they
// were, the connection goes on working (a frame reaches the peer, a PLI raises
// one key-frame event), pravik_rtc_delete returns, and no event comes after it.
// A wedged call would hang the test until ctest's time-out, so each call that
// a peer could wedge runs under a watchdog that ends the process with its name.
#include "keyframe_interval.hpp"
#include "partial_text.hpp"
#include "process_usage.hpp"
#include "rtcp_packets.hpp"
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

// What a peer may leave the host holding while the connection lives: the
// SCTP receive window and a partial message per connection, with room for the
// allocator and the sanitizers' bookkeeping. Heap is what is allocated and not
// freed; resident memory also keeps what the allocator holds on to, and is
// only checked outside the sanitizers. An unread channel would hold up to
// 1,024 messages: the 100 of 256 KiB of a row below are 25 MiB, 1,024 partial
// strings padded to 256 KiB each 256 MiB.
constexpr size_t heapMarginKiB = 16 * 1024;
constexpr size_t rssMarginKiB = 48 * 1024;
// The worker pool and usrsctp's threads run from the first connection on.
constexpr size_t threadMargin = 2;

constexpr auto watchdogLimit = 90s;

// Ends the process when the guarded call has not returned in time.
class Watchdog {
public:
	explicit Watchdog(std::string what) : mWhat(std::move(what)), mThread([this] { watch(); }) {}
	~Watchdog() {
		{
			std::lock_guard lock(mMutex);
			mDone = true;
		}
		mChanged.notify_all();
		mThread.join();
	}

private:
	void watch() {
		std::unique_lock lock(mMutex);
		if (!mChanged.wait_for(lock, watchdogLimit, [this] { return mDone; })) {
			std::fprintf(stderr, "watchdog: %s did not return within %lld s\n", mWhat.c_str(),
			             static_cast<long long>(watchdogLimit.count()));
			std::fflush(stderr);
			std::_Exit(1);
		}
	}

	const std::string mWhat;
	std::mutex mMutex;
	std::condition_variable mChanged;
	bool mDone = false;
	std::thread mThread;
};

void remove(WatchedConnection &c) {
	Watchdog watchdog("pravik_rtc_delete");
	c.remove();
}

// -- what the peers send ------------------------------------------------------

constexpr size_t bigMessage = 256 * 1024; // the largest message the host takes

// Sends `count` messages of `size` bytes (text or binary) on `channel` as fast
// as its buffer drains, until all went or the channel closed under it (the
// host closed it) or the deadline passed. It does not wait for the host to
// acknowledge an in-band channel: the messages follow its open request.
// Returns how many went.
size_t flood(rtc::DataChannel &channel, size_t count, size_t size, bool text,
             std::chrono::steady_clock::time_point deadline) {
	const std::string textMessage(size, 'x');
	const rtc::binary binaryMessage(size, std::byte(0x5A));
	size_t sent = 0;
	while (sent < count && !channel.isClosed() && std::chrono::steady_clock::now() < deadline) {
		if (channel.bufferedAmount() > 4 * bigMessage) {
			std::this_thread::sleep_for(1ms);
			continue;
		}
		try {
			if (text)
				channel.send(textMessage);
			else
				channel.send(binaryMessage);
			++sent;
		} catch (const std::exception &) {
			// Not yet given its transport, or closed since the check.
			std::this_thread::sleep_for(1ms);
		}
	}
	return sent;
}

// Waits until the peer's side of the channel is closed.
bool waitForClosed(const rtc::DataChannel &channel) {
	const auto deadline = std::chrono::steady_clock::now() + eventTimeout;
	while (!channel.isClosed() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(1ms);
	return channel.isClosed();
}

rtc::DataChannelInit negotiated(uint16_t stream) {
	rtc::DataChannelInit init;
	init.negotiated = true;
	init.id = stream;
	return init;
}

// A channel opened in-band, as a page's createDataChannel("x") does, flooded
// at once.
std::function<size_t(WatchedConnection &)> inbandFlood(size_t count, size_t size, bool text) {
	return [=](WatchedConnection &c) {
		auto channel = c.remote.pc().createDataChannel("x");
		return flood(*channel, count, size, text, std::chrono::steady_clock::now() + eventTimeout);
	};
}

// 1,025 pairs of one-byte texts, the first of each sent as a partial fragment.
size_t partialStrings(WatchedConnection &c) {
	constexpr size_t pairs = 1025;
	if (!canSendPartialText()) {
		std::cout << "no partial text without the wrapped send call" << std::endl;
		return 0;
	}
	sendTextAsPartialPairs(pairs);
	auto channel = c.remote.pc().createDataChannel("x");
	const size_t sent =
	    flood(*channel, 2 * pairs, 1, true, std::chrono::steady_clock::now() + eventTimeout);
	sendTextAsPartialPairs(0);
	return sent;
}

// The stream of an in-band channel the host closed, used on by a peer that
// ignores the close: the same stream again, negotiated.
size_t inbandStreamAfterClose(WatchedConnection &c) {
	auto inband = c.remote.pc().createDataChannel("x");
	const auto stream = inband->stream();
	if (!stream || !waitForClosed(*inband))
		return 0;
	auto again = c.remote.pc().createDataChannel("x", negotiated(*stream));
	return flood(*again, 1025, 1, true, std::chrono::steady_clock::now() + eventTimeout);
}

// Messages on streams the host never agreed to, from a peer that ignores the
// resets the host answers them with: a new negotiated channel on the next
// stream each time the last one is closed.
std::function<size_t(WatchedConnection &)> streamsWithoutChannel(size_t count, size_t size) {
	return [=](WatchedConnection &c) {
		const auto deadline = std::chrono::steady_clock::now() + eventTimeout;
		size_t sent = 0;
		uint16_t stream = 2;
		for (; sent < count && stream < 2 + 2 * 64 && std::chrono::steady_clock::now() < deadline;
		     stream += 2) {
			auto channel = c.remote.pc().createDataChannel("unasked", negotiated(stream));
			sent += flood(*channel, count - sent, size, false, deadline);
		}
		std::cout << "on " << (stream - 2) / 2 << " streams" << std::endl;
		return sent;
	};
}

// 1,000 PLIs over about a second.
size_t pliStorm(WatchedConnection &c) {
	const auto video = c.remote.firstVideoSsrc(c.handle);
	if (!video)
		return 0;
	const size_t before = c.log.count(PRAVIK_RTC_EVENT_KEYFRAME);
	for (int i = 0; i < 1000; ++i) {
		c.remote.sendVideoRtcp(rtcpPli(1, *video));
		std::this_thread::sleep_for(1ms);
	}
	std::this_thread::sleep_for(200ms);
	std::cout << c.log.count(PRAVIK_RTC_EVENT_KEYFRAME) - before << " key-frame events"
	          << std::endl;
	return 1000;
}

// One row per kind of hostile peer. `misbehave` runs once connected and
// returns how many messages (or packets) it got out, for the record; `check`,
// when set, then asserts what is particular to the row, before the checks
// every row gets.
struct HostilePeer {
	const char *name;
	std::function<size_t(WatchedConnection &)> misbehave;
	std::function<void(WatchedConnection &, size_t sent)> check = {};
};

const HostilePeer hostilePeers[] = {
    // What a page does with createDataChannel("x") and 1,025 sends.
    {"InbandChannel1025SmallMessages", inbandFlood(1025, 1, true)},
    {"InbandChannel100BigMessages", inbandFlood(100, bigMessage, false)},
    {"InbandChannel1025PartialStrings", partialStrings},
    {"InbandStreamUsedAfterClose", inbandStreamAfterClose},
    {"InbandChannels16",
     [](WatchedConnection &c) {
	     size_t sent = 0;
	     for (int i = 0; i < 16; ++i)
		     sent += inbandFlood(1025, 1, true)(c);
	     return sent;
     }},
    {"StreamsWithoutChannel1025SmallMessages", streamsWithoutChannel(1025, 1)},
    {"StreamsWithoutChannel100BigMessages", streamsWithoutChannel(100, bigMessage)},
    {"PliStorm1000", pliStorm},
    // The playback channel is read: its messages are dropped as they come.
    {"Playback64BigMessages",
     [](WatchedConnection &c) {
	     size_t sent = 0;
	     const rtc::binary message(bigMessage, std::byte(1));
	     for (; sent < 64; ++sent)
		     c.remote.sendPlaybackBinary(message);
	     return sent;
     }},
};

void PrintTo(const HostilePeer &peer, std::ostream *out) {
	*out << peer.name;
}

// -- what the host must still do -----------------------------------------------

void expectTheConnectionGoesOn(WatchedConnection &c, uint32_t video) {
	const size_t packets = rtpOnly(c.remote.videoPackets()).size();
	const uint8_t byte = 0;
	ASSERT_EQ(pravik_rtc_send(c.handle, 1, &byte, 1, 3000), 0);
	EXPECT_TRUE(c.remote.waitForVideo([&](const auto &p) { return rtpOnly(p).size() > packets; }))
	    << "no frame reached the peer";

	std::this_thread::sleep_for(pravik::KeyframeInterval::minimum + 100ms);
	EXPECT_EQ(c.keyframeEventsFromOnePli(video), 1u);
}

void report(const char *key, const ProcessUsage &usage) {
	std::cout << key << ": " << usage.describe() << std::endl;
	::testing::Test::RecordProperty(std::string(key) + "_threads", int(usage.threads));
	::testing::Test::RecordProperty(std::string(key) + "_rss_kib", int(usage.rssKiB));
	::testing::Test::RecordProperty(std::string(key) + "_heap_kib", int(usage.heapKiB));
}

void expectWithinMargin(const ProcessUsage &baseline, const ProcessUsage &now) {
	EXPECT_LE(now.heapKiB, baseline.heapKiB + heapMarginKiB);
	if (residentFollowsHeap()) {
		EXPECT_LE(now.rssKiB, baseline.rssKiB + rssMarginKiB);
	}
	EXPECT_LE(now.threads, baseline.threads + threadMargin) << threadNames();
}

} // namespace

class HostilePeers : public ::testing::TestWithParam<HostilePeer> {};

TEST_P(HostilePeers, TheBoundHoldsAndTheConnectionGoesOn) {
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.connect());
	const auto video = c.remote.firstVideoSsrc(c.handle);
	ASSERT_TRUE(video);
	const ProcessUsage baseline = ProcessUsage::now();
	report("baseline", baseline);

	const auto start = std::chrono::steady_clock::now();
	const size_t sent = GetParam().misbehave(c);
	std::cout << GetParam().name << ": " << sent << " sent in "
	          << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
	          << " s" << std::endl;
	if (GetParam().check) {
		ASSERT_NO_FATAL_FAILURE(GetParam().check(c, sent));
	}
	ASSERT_NO_FATAL_FAILURE(expectTheConnectionGoesOn(c, *video));

	const ProcessUsage during = ProcessUsage::now();
	report("while_connected", during);
	expectWithinMargin(baseline, during);

	const auto deleting = std::chrono::steady_clock::now();
	remove(c);
	std::cout << "pravik_rtc_delete returned in "
	          << std::chrono::duration<double>(std::chrono::steady_clock::now() - deleting).count()
	          << " s" << std::endl;
	std::this_thread::sleep_for(200ms);
	EXPECT_EQ(c.lateEvents(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePeers, ::testing::ValuesIn(hostilePeers),
                         [](const ::testing::TestParamInfo<HostilePeer> &info) {
	                         return std::string(info.param.name);
                         });

// As many connections with a flooded in-band channel as libdatachannel has
// workers (one per core), at least 8: a worker blocked by each would leave the
// pool none. A new connection must still be answered and the others must
// still raise key-frame events.
TEST(HostilePeers, ManyConnectionsWithFloodedInbandChannels) {
	const size_t count = std::max<size_t>(8, std::thread::hardware_concurrency());
	std::vector<std::unique_ptr<WatchedConnection>> connections;
	std::vector<uint32_t> videos;
	for (size_t i = 0; i < count; ++i) {
		auto c = std::make_unique<WatchedConnection>();
		ASSERT_NE(c->handle, nullptr) << pravik_rtc_error();
		ASSERT_TRUE(c->connect());
		const auto video = c->remote.firstVideoSsrc(c->handle);
		ASSERT_TRUE(video);
		videos.push_back(*video);
		connections.push_back(std::move(c));
	}
	const ProcessUsage baseline = ProcessUsage::now();
	report("baseline", baseline);
	size_t sent = 0;
	for (auto &c : connections)
		sent += inbandFlood(1025, 1, true)(*c);
	std::cout << sent << " sent on " << count << " in-band channels" << std::endl;

	{
		Watchdog watchdog("pravik_rtc_create with every connection flooded");
		WatchedConnection fresh;
		ASSERT_NE(fresh.handle, nullptr) << pravik_rtc_error();
		EXPECT_TRUE(fresh.log.waitForCount(PRAVIK_RTC_EVENT_DESCRIPTION, 1));
		remove(fresh);
	}
	for (size_t i = 0; i < count; ++i) {
		SCOPED_TRACE("connection " + std::to_string(i));
		connections[i]->remote.sendVideoRtcp(rtcpPli(1, videos[i]));
		EXPECT_TRUE(connections[i]->log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, 1));
	}
	const ProcessUsage during = ProcessUsage::now();
	report("while_connected", during);
	expectWithinMargin(baseline, during);

	for (auto &c : connections)
		remove(*c);
	std::this_thread::sleep_for(200ms);
	for (auto &c : connections)
		EXPECT_EQ(c->lateEvents(), 0u);
}

// A text the peer sends in partial fragments arrives as the bytes it sent,
// not padded to the largest message size. Checked on the playback channel in
// the direction the test can read: the receiver is libdatachannel's, as in the
// host.
TEST(PartialText, ArrivesAsTheBytesSent) {
	if (!canSendPartialText())
		GTEST_SKIP() << "the program's send call is not wrapped";
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.connect());
	sendTextAsPartialPairs(2);
	ASSERT_EQ(pravik_rtc_playback(c.handle, "ab"), 0);
	ASSERT_EQ(pravik_rtc_playback(c.handle, "cd"), 0);
	ASSERT_EQ(pravik_rtc_playback(c.handle, "e"), 0);
	ASSERT_EQ(pravik_rtc_playback(c.handle, "f"), 0);
	ASSERT_EQ(pravik_rtc_playback(c.handle, "gh"), 0);
	ASSERT_TRUE(c.remote.waitForPlayback(3));
	const auto messages = c.remote.playbackMessages();
	ASSERT_EQ(messages.size(), 3u);
	EXPECT_EQ(std::get<std::string>(messages[0]), "abcd");
	EXPECT_EQ(std::get<std::string>(messages[1]), "ef");
	EXPECT_EQ(std::get<std::string>(messages[2]), "gh");
}
