// Sixteen connections created, streamed to and deleted from eight host
// threads at once: each gets its own answer, every answered section its own
// SSRC, and no connection hears of anything once it is deleted.
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

constexpr int hostThreads = 8;
constexpr int connectionsPerThread = 2;

// Holds every host thread until all of them have arrived.
class StartLine {
public:
	explicit StartLine(int count) : mWaiting(count) {}
	void arriveAndWait() {
		--mWaiting;
		while (mWaiting > 0)
			std::this_thread::yield();
	}

private:
	std::atomic<int> mWaiting;
};

struct Outcome {
	bool created = false;
	bool connected = false;
	bool streamed = false;
	std::vector<uint32_t> ssrcs;
	size_t lateEvents = 0;
};

// One connection's media reached its peer: a frame of two slices, an Opus
// packet and a playback text.
bool stream(WatchedConnection &c, uint32_t timestamp) {
	const std::vector<uint8_t> frame(1500, 0x92);
	const uint8_t opus[2] = {0xFC, 0x01};
	if (pravik_rtc_send(c.handle, 1, frame.data(), int32_t(frame.size()), timestamp) != 0 ||
	    pravik_rtc_send(c.handle, 0, opus, 2, timestamp) != 0 ||
	    pravik_rtc_playback(c.handle, "concurrent") != 0)
		return false;
	return c.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 2; }) &&
	       c.remote.waitForAudio([](const auto &p) { return !rtpOnly(p).empty(); }) &&
	       c.remote.waitForPlayback(1);
}

// Runs on one host thread: its connections side by side, from create to delete.
void host(int thread, StartLine &start, std::vector<Outcome> &outcomes) {
	start.arriveAndWait();
	std::vector<std::unique_ptr<WatchedConnection>> connections;
	for (int i = 0; i < connectionsPerThread; ++i)
		connections.push_back(std::make_unique<WatchedConnection>(nullptr, (thread + i) % 2));
	for (int i = 0; i < connectionsPerThread; ++i) {
		Outcome &outcome = outcomes[size_t(thread * connectionsPerThread + i)];
		WatchedConnection &c = *connections[size_t(i)];
		outcome.created = c.handle != nullptr;
		outcome.connected = outcome.created && c.connect();
		outcome.streamed = outcome.connected && stream(c, uint32_t(thread * 1000 + i));
		outcome.ssrcs = c.answeredSsrcs();
	}
	for (auto &c : connections)
		c->remove();
	std::this_thread::sleep_for(300ms); // time for a stray event to show itself
	for (int i = 0; i < connectionsPerThread; ++i)
		outcomes[size_t(thread * connectionsPerThread + i)].lateEvents =
		    connections[size_t(i)]->lateEvents();
}

} // namespace

TEST(Concurrency, SixteenConnectionsOnEightHostThreadsAtOnce) {
	std::vector<Outcome> outcomes(hostThreads * connectionsPerThread);
	StartLine start(hostThreads);
	std::vector<std::thread> hosts;
	for (int t = 0; t < hostThreads; ++t)
		hosts.emplace_back(host, t, std::ref(start), std::ref(outcomes));
	for (auto &h : hosts)
		h.join();

	std::set<uint32_t> distinct;
	size_t answered = 0;
	for (size_t i = 0; i < outcomes.size(); ++i) {
		SCOPED_TRACE("connection " + std::to_string(i));
		const Outcome &o = outcomes[i];
		EXPECT_TRUE(o.created);
		EXPECT_TRUE(o.connected);
		EXPECT_TRUE(o.streamed);
		EXPECT_EQ(o.ssrcs.size(), 2u) << "one video and one audio section answered";
		EXPECT_EQ(o.lateEvents, 0u);
		answered += o.ssrcs.size();
		distinct.insert(o.ssrcs.begin(), o.ssrcs.end());
	}
	EXPECT_EQ(distinct.size(), answered);
}
