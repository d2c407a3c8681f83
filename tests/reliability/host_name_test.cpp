// Remote candidates that name their address by host name. The process runs
// under private_resolver.sh: its /etc/resolv.conf names a server on loopback
// that this test holds and that never answers, so a lookup stays pending
// until the resolver gives up and no query reaches a resolver of the machine.
#include "candidate_resolver.hpp"
#include "process_usage.hpp"
#include "silent_resolver.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace pravik::test;
using pravik::CandidateResolver;
using namespace std::chrono_literals;

namespace {

constexpr const char *silentServer = "127.0.53.53";
constexpr const char *lookupThread = "pravik resolver";
constexpr const char *libdatachannelLookupThread = "RTC resolver";

std::unique_ptr<SilentResolver> server;

class HostNames : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		if (resolvConfIs(PRAVIK_SILENT_RESOLV_CONF))
			server = std::make_unique<SilentResolver>(silentServer);
	}
	static void TearDownTestSuite() { server.reset(); }
	void SetUp() override {
		ASSERT_TRUE(server) << "run through tests/reliability/private_resolver.sh "
		                    << PRAVIK_SILENT_RESOLV_CONF << " (as ctest does)";
	}
};

// The form Chromium uses to hide a host address.
std::string linkLocalCandidate(int n) {
	char text[128];
	std::snprintf(text, sizeof text, "candidate:%d 1 udp 2122260223 h%05d-7f3a.local %d typ host",
	              n, n, 50000 + n % 10000);
	return text;
}

// A name that only the silent server could answer (absolute: no search list).
std::string silentName(int n) {
	return "silent-" + std::to_string(n) + ".pravik.invalid.";
}

std::string candidateNamed(int n, const std::string &host) {
	return "candidate:" + std::to_string(n) + " 1 udp 2122260223 " + host + " " +
	       std::to_string(40000 + n) + " typ host";
}

// The peer's candidate line with its relay address named by `host` instead.
CandidateRoute peerNamedAs(const std::string &host, bool toPeer = true) {
	return {[host](const std::string &line) {
		        return std::regex_replace(line, std::regex(" 127\\.0\\.0\\.1 "), " " + host + " ");
	        },
	        toPeer};
}

// Waits for the lookups to end (a pending one gives up two seconds after its
// query). Counted as threads, not by name: a thread takes its name only once it
// runs.
bool threadsBackTo(size_t count) {
	return waitForUsage([&](const ProcessUsage &u) { return u.threads <= count; }, 60s).threads <=
	       count;
}

} // namespace

// Chromium hides its addresses behind .local names: taking 2,000 of them
// starts no lookup and no thread, asks no unicast DNS server, and the pair is
// still found once the peer's own address comes as a .local name too.
TEST_F(HostNames, LinkLocalNamesStartNoLookup) {
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.log.waitForCount(PRAVIK_RTC_EVENT_DESCRIPTION, 1));
	const ProcessUsage before = restingUsage(10s);

	size_t most = before.threads;
	const auto start = std::chrono::steady_clock::now();
	for (int n = 0; n < 2000; ++n) {
		ASSERT_EQ(pravik_rtc_candidate(c.handle, linkLocalCandidate(n).c_str(), "0"), 0)
		    << n << ": " << pravik_rtc_error();
		if (n % 100 == 99)
			most = std::max(most, ProcessUsage::now().threads);
	}
	const auto took = std::chrono::steady_clock::now() - start;
	most = std::max(most, ProcessUsage::now().threads);
	std::cout << "2,000 .local candidates in "
	          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
	          << " ms; threads: " << before.threads << " before, at most " << most
	          << " while adding (" << threadNames() << ")\n";
	EXPECT_EQ(threadsNamed(lookupThread) + threadsNamed(libdatachannelLookupThread), 0u);
	EXPECT_LE(most, before.threads);

	ASSERT_TRUE(c.remote.connect(c.handle, c.log, true, peerNamedAs("peer-7f3a.local")));
	ASSERT_EQ(pravik_rtc_playback(c.handle, "after the names"), 0);
	EXPECT_TRUE(c.remote.waitForPlayback(1));
	for (const auto &name : server->queries())
		EXPECT_EQ(name.find(".local"), std::string::npos) << name;
}

// Lookups that never get an answer hold at most maxInFlight threads; calls
// beyond either bound fail with their text, and the connection carries on.
TEST_F(HostNames, LookupsStayWithinTheirBounds) {
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.connect());
	const ProcessUsage before = restingUsage(10s);

	std::vector<std::string> pending;
	for (int n = 0; n < CandidateResolver::maxInFlight; ++n) {
		pending.push_back(silentName(n));
		ASSERT_EQ(pravik_rtc_candidate(c.handle, candidateNamed(n, pending.back()).c_str(), "0"), 0)
		    << pravik_rtc_error();
	}
	std::vector<std::string> asked;
	for (const auto &name : pending)
		asked.push_back(name.substr(0, name.size() - 1));
	ASSERT_TRUE(server->waitForQueries(asked));

	EXPECT_EQ(pravik_rtc_candidate(c.handle, candidateNamed(99, silentName(99)).c_str(), "0"), -1);
	EXPECT_STREQ(pravik_rtc_error(), "resolver-busy");
	EXPECT_EQ(threadsNamed(lookupThread), size_t(CandidateResolver::maxInFlight));
	EXPECT_LE(ProcessUsage::now().threads, before.threads + CandidateResolver::maxInFlight);
	// Numeric and .local candidates need no lookup, so the bound is no concern of theirs.
	EXPECT_EQ(pravik_rtc_candidate(c.handle, linkLocalCandidate(1).c_str(), "0"), 0);
	EXPECT_EQ(pravik_rtc_candidate(c.handle,
	                               "candidate:7 1 udp 2122260223 127.0.0.1 40007 typ host", "0"),
	          0);
	ASSERT_TRUE(threadsBackTo(before.threads)) << threadNames();

	// The rest of the connection's lookups, on a name that resolves at once.
	int started = CandidateResolver::maxInFlight;
	for (int n = 100; started < CandidateResolver::maxLookups; ++n) {
		if (pravik_rtc_candidate(c.handle, candidateNamed(n, "localhost").c_str(), "0") == 0) {
			++started;
			continue;
		}
		ASSERT_STREQ(pravik_rtc_error(), "resolver-busy");
		ASSERT_LE(ProcessUsage::now().threads, before.threads + CandidateResolver::maxInFlight);
		ASSERT_TRUE(threadsBackTo(before.threads)) << threadNames();
	}
	ASSERT_TRUE(threadsBackTo(before.threads)) << threadNames();
	EXPECT_EQ(pravik_rtc_candidate(c.handle, candidateNamed(200, "localhost").c_str(), "0"), -1);
	EXPECT_STREQ(pravik_rtc_error(), "too-many-host-names");
	EXPECT_EQ(threadsNamed(lookupThread), 0u);
	// An empty text names nothing to look up: taken, whatever the bounds.
	for (int n = 0; n < 2 * CandidateResolver::maxLookups; ++n)
		ASSERT_EQ(pravik_rtc_candidate(c.handle, "", ""), 0) << pravik_rtc_error();
	EXPECT_EQ(threadsNamed(lookupThread), 0u);

	ASSERT_EQ(pravik_rtc_playback(c.handle, "still here"), 0);
	EXPECT_TRUE(c.remote.waitForPlayback(1));
	const std::vector<uint8_t> frame(1000, 0x92);
	ASSERT_EQ(pravik_rtc_send(c.handle, 1, frame.data(), int32_t(frame.size()), 3000), 0);
	EXPECT_TRUE(c.remote.waitForVideo([](const auto &packets) { return !packets.empty(); }));
}

// Delete does not wait for lookups under way: they are still pending when it
// returns, then end on their own without reaching the deleted connection.
TEST_F(HostNames, DeleteLeavesPendingLookupsBehind) {
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.log.waitForCount(PRAVIK_RTC_EVENT_DESCRIPTION, 1));
	const ProcessUsage before = restingUsage(10s);
	std::vector<std::string> asked;
	for (int n = 0; n < CandidateResolver::maxInFlight; ++n) {
		const std::string name = "pending-" + std::to_string(n) + ".pravik.invalid.";
		ASSERT_EQ(pravik_rtc_candidate(c.handle, candidateNamed(n, name).c_str(), "0"), 0);
		asked.push_back(name.substr(0, name.size() - 1));
	}
	ASSERT_TRUE(server->waitForQueries(asked));

	const auto start = std::chrono::steady_clock::now();
	c.remove();
	const auto took = std::chrono::steady_clock::now() - start;
	const size_t left = threadsNamed(lookupThread);
	std::cout << "delete with " << CandidateResolver::maxInFlight << " lookups pending took "
	          << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us\n";
	EXPECT_EQ(left, size_t(CandidateResolver::maxInFlight));

	EXPECT_TRUE(threadsBackTo(before.threads)) << threadNames();
	EXPECT_EQ(threadsNamed(lookupThread), 0u);
	EXPECT_EQ(c.lateEvents(), 0u);
}

// Lookups that resolve at once race the delete that follows them: each one
// either reaches the connection before delete closes it or finds it gone
// (ThreadSanitizer and AddressSanitizer watch the difference).
TEST_F(HostNames, ResolvedLookupsRaceDelete) {
	const size_t before = ProcessUsage::now().threads;
	for (int cycle = 0; cycle < 20; ++cycle) {
		WatchedConnection c;
		ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
		for (int n = 0; n < CandidateResolver::maxInFlight; ++n)
			ASSERT_EQ(pravik_rtc_candidate(c.handle, candidateNamed(n, "localhost").c_str(), ""), 0)
			    << pravik_rtc_error();
		if (cycle % 2)
			std::this_thread::sleep_for(std::chrono::milliseconds(cycle));
		c.remove();
		EXPECT_EQ(c.lateEvents(), 0u);
	}
	EXPECT_TRUE(threadsBackTo(before)) << threadNames();
}

// A name that resolves brings the pair up on its own: the peer never learns
// the library's candidates, so only the library's checks to the resolved
// address can find it.
TEST_F(HostNames, LocalhostConnects) {
	// The relay listens on 127.0.0.1 only, so the name must lead there first,
	// as it does unless /etc/hosts gives localhost an IPv6 address too.
	rtc::Candidate probe(candidateNamed(1, "localhost"));
	if (!probe.resolve(rtc::Candidate::ResolveMode::Lookup) || probe.address() != "127.0.0.1")
		GTEST_SKIP() << "localhost resolves to " << probe.address().value_or("nothing")
		             << " first, where the relay does not listen";
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.remote.connect(c.handle, c.log, true, peerNamedAs("localhost", false)));
	ASSERT_EQ(pravik_rtc_playback(c.handle, "by name"), 0);
	EXPECT_TRUE(c.remote.waitForPlayback(1));
}
