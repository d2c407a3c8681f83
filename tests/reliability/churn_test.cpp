// Connections made and deleted one after another, half of them before the
// peer ever connects and half after streaming to it, leave nothing behind:
// the process ends with the descriptors and threads it had after the first
// few cycles, and LeakSanitizer (in the ASan build) finds no leak at exit.
#include "live_fixture.hpp"
#include "process_usage.hpp"

#include <cstdlib>
#include <iostream>
#include <vector>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

// 1,000 by default; PRAVIK_CHURN_CYCLES makes a quicker run (e.g. under TSan).
int churnCycles() {
	const char *text = std::getenv("PRAVIK_CHURN_CYCLES");
	const int cycles = text ? std::atoi(text) : 1000;
	return cycles > 20 ? cycles : 20;
}

// libdatachannel starts its worker pool (one thread per core) and usrsctp's
// timer and iterator threads with the first connection and keeps them until
// rtc::Cleanup, so the baseline is taken once a few cycles have run. No
// tolerance is needed on top: after the warm-up, any extra descriptor or
// thread is one that a connection left behind.
constexpr int warmUpCycles = 10;

// Deleted while libdatachannel is still answering and gathering, sometimes
// right away and sometimes once the answer has come.
void unconnectedCycle(int cycle, const std::string &offer) {
	HostLog log;
	const int32_t hdr = (cycle / 2) % 2;
	pravik_rtc_peer *handle =
	    pravik_rtc_create(offer.c_str(), hdr, 0, nullptr, 0, &log, HostLog::callback);
	ASSERT_NE(handle, nullptr) << pravik_rtc_error();
	if (cycle % 4 == 0) {
		ASSERT_TRUE(log.waitForCount(PRAVIK_RTC_EVENT_DESCRIPTION, 1));
	}
	pravik_rtc_delete(handle);
}

// Connected to a fresh remote peer, a few frames, Opus packets and a playback
// text delivered, then deleted.
void connectedCycle(int cycle) {
	Live live({}, (cycle / 2) % 2);
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	size_t videoPackets = 0;
	for (const int size : {1, 1500, 3000}) {
		const std::vector<uint8_t> frame(size_t(size), uint8_t(0x92));
		ASSERT_EQ(pravik_rtc_send(live.handle, 1, frame.data(), size, uint32_t(cycle * 3000)), 0);
		videoPackets += sliceCount(size_t(size));
	}
	const uint8_t opus[3] = {0xFC, 0xFF, 0xFE};
	ASSERT_EQ(pravik_rtc_send(live.handle, 0, opus, 3, 960), 0);
	ASSERT_EQ(pravik_rtc_playback(live.handle, "churn"), 0);
	ASSERT_TRUE(live.remote.waitForVideo(
	    [&](const auto &packets) { return rtpOnly(packets).size() >= videoPackets; }));
	ASSERT_TRUE(live.remote.waitForAudio([](const auto &p) { return !rtpOnly(p).empty(); }));
	ASSERT_TRUE(live.remote.waitForPlayback(1));
}

void runCycles(int from, int to, const std::string &offer) {
	for (int cycle = from; cycle < to && !::testing::Test::HasFatalFailure(); ++cycle) {
		SCOPED_TRACE("cycle " + std::to_string(cycle));
		if (cycle % 2 == 0)
			unconnectedCycle(cycle, offer);
		else
			connectedCycle(cycle);
	}
}

void report(const char *key, const ProcessUsage &usage) {
	std::cout << key << ": " << usage.describe() << std::endl;
	::testing::Test::RecordProperty(std::string(key) + "_fds", int(usage.fds));
	::testing::Test::RecordProperty(std::string(key) + "_threads", int(usage.threads));
	::testing::Test::RecordProperty(std::string(key) + "_rss_kib", int(usage.rssKiB));
	::testing::Test::RecordProperty(std::string(key) + "_heap_kib", int(usage.heapKiB));
}

} // namespace

TEST(Churn, CreateAndDeleteLeaveNoDescriptorOrThreadBehind) {
	const int cycles = churnCycles();
	const std::string offer = fixtureOffer("chromium-video-audio-channel.sdp");

	runCycles(0, warmUpCycles, offer);
	ASSERT_FALSE(HasFatalFailure());
	const ProcessUsage before = restingUsage(30s);
	report("after_warm_up", before);
	const std::string threadsBefore = threadNames();
	std::cout << "threads: " << threadsBefore << std::endl;

	const auto start = std::chrono::steady_clock::now();
	runCycles(warmUpCycles, cycles, offer);
	ASSERT_FALSE(HasFatalFailure());
	const auto seconds =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	std::cout << cycles - warmUpCycles << " cycles in " << seconds << " s" << std::endl;

	const ProcessUsage after = waitForUsage(
	    [&](const ProcessUsage &now) {
		    return now.fds <= before.fds && now.threads <= before.threads;
	    },
	    30s);
	report("after_churn", after);
	EXPECT_LE(after.fds, before.fds);
	EXPECT_LE(after.threads, before.threads)
	    << "before: " << threadsBefore << "\nafter: " << threadNames();
}
