/*
 * Tests the relays that turn libdatachannel callbacks into host events, and the two gates that can
 * stop them. Each relay is built from a Host, a callback plus its userData; here the userData
 * points at a Recorder that appends every call under a mutex. Expected events are made with
 * Recorder::event and compared whole, nullness included. relayState reports only "connected" and a
 * single "failed" for the end of a connection, and nothing once its EndGate is closed; the tests
 * show close waits for a report already running. relayKeyframe obeys a KeyframeGate the same way,
 * and a host may close that gate from inside its own key-frame event.
 */
#include "host_events.hpp"
#include "sections.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pravik {
namespace {

// Copies the texts so they can be compared after the call has returned.
struct Event {
	void *userData;
	int32_t kind;
	std::string a, b;
	// Record whether a null pointer was passed, which the empty string stored in a or b would
	// otherwise hide.
	bool aNull, bNull;

	bool operator==(const Event &o) const {
		return userData == o.userData && kind == o.kind && a == o.a && b == o.b &&
		       aNull == o.aNull && bNull == o.bNull;
	}
};

std::ostream &operator<<(std::ostream &out, const Event &e) {
	return out << "{kind " << e.kind << ", \"" << e.a << "\", \"" << e.b << "\""
	           << (e.aNull ? ", a null" : "") << (e.bNull ? ", b null" : "") << "}";
}

// The host's side: userData points at one of these.
struct Recorder {
	std::mutex mutex;
	std::vector<Event> events;

	// Static so that it fits the C callback signature; userData is cast back to the Recorder that
	// handed itself out in host().
	static void callback(void *userData, int32_t kind, const char *a, const char *b) {
		auto *self = static_cast<Recorder *>(userData);
		// The lock keeps appends from threads other than the test's, as in the EndGate test, from
		// interleaving on the vector.
		std::lock_guard lock(self->mutex);
		self->events.push_back(
		    {userData, kind, a ? a : "", b ? b : "", a == nullptr, b == nullptr});
	}

	Host host() { return Host{&Recorder::callback, this}; }

	// An expected event: this Recorder as userData, both texts non-null, empty unless given.
	Event event(int32_t kind, std::string a = "", std::string b = "") {
		return {this, kind, std::move(a), std::move(b), false, false};
	}
};

TEST(RelayState, ReportsOnlyConnectedAndFailed) {
	using State = rtc::PeerConnection::State;
	struct Case {
		State state;
		const char *text; // nullptr: no event
	};
	// Closed is reported as "failed" just as Failed is; New, Connecting and Disconnected produce
	// no event on their own.
	const Case cases[] = {{State::New, nullptr},           {State::Connecting, nullptr},
	                      {State::Connected, "connected"}, {State::Disconnected, nullptr},
	                      {State::Failed, "failed"},       {State::Closed, "failed"}};
	for (const Case &c : cases) {
		SCOPED_TRACE(static_cast<int>(c.state));
		Recorder recorder;
		// Each case gets a fresh, open gate, so only the state itself decides the outcome.
		relayState(recorder.host(), std::make_shared<EndGate>())(c.state);
		if (c.text)
			EXPECT_EQ(recorder.events,
			          std::vector<Event>{recorder.event(PRAVIK_RTC_EVENT_STATE, c.text)});
		else
			EXPECT_TRUE(recorder.events.empty());
	}
}

// The sequences libdatachannel reports: the end of a connection is one
// "failed", however it came, and none once the teardown has closed the gate.
TEST(RelayState, ReportsTheEndOnceAndNotAfterTeardown) {
	using State = rtc::PeerConnection::State;
	struct Case {
		const char *name;
		std::vector<State> states;
		bool closeGateBefore; // the teardown closes the gate before the last state
		std::vector<const char *> texts;
	};
	// Example "lost": Connected, Failed, Closed gives only connected then failed, because the
	// Closed after Failed is not reported a second time. "ended by the peer" shows that
	// Disconnected followed by Closed also ends in a single failed.
	const Case cases[] = {
	    {"lost", {State::Connected, State::Failed, State::Closed}, false, {"connected", "failed"}},
	    {"ended by the peer",
	     {State::Connecting, State::Connected, State::Disconnected, State::Closed},
	     false,
	     {"connected", "failed"}},
	    {"never connected", {State::Connecting, State::Failed, State::Closed}, false, {"failed"}},
	    {"closed by the host", {State::Connected, State::Closed}, true, {"connected"}},
	    {"closed by the host while disconnected",
	     {State::Connected, State::Disconnected, State::Closed},
	     true,
	     {"connected"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Recorder recorder;
		auto gate = std::make_shared<EndGate>();
		auto relay = relayState(recorder.host(), gate);
		for (size_t i = 0; i < c.states.size(); ++i) {
			// Closes the gate just before the last state, as a teardown does before the connection
			// reports Closed, so that state yields no event.
			if (c.closeGateBefore && i + 1 == c.states.size())
				gate->close();
			relay(c.states[i]);
		}
		std::vector<Event> expected;
		for (const char *text : c.texts)
			expected.push_back(recorder.event(PRAVIK_RTC_EVENT_STATE, text));
		EXPECT_EQ(recorder.events, expected);
	}
}

// A host may end its connection from inside the key-frame event while the
// peer's close is being reported on another thread: delete waits for the report.
TEST(EndGateTest, CloseWaitsForAReportInProgress) {
	auto gate = std::make_shared<EndGate>();
	std::promise<void> inside, release;
	// The reporter thread enters passOnce and stays inside until release is set.
	std::thread reporter([&] {
		gate->passOnce([&] {
			inside.set_value();
			release.get_future().wait();
		});
	});
	// Starts the closer only once the reporter is inside, so close meets a report in progress.
	inside.get_future().wait();
	std::atomic<bool> closed{false};
	std::thread closer([&] {
		gate->close();
		closed = true;
	});
	// During these 50 ms, close must still be blocked; a close that did not wait would set closed
	// within them.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(closed);
	release.set_value();
	closer.join();
	reporter.join();
	EXPECT_TRUE(closed);
	bool passed = false;
	// After close, passOnce no longer runs its function.
	gate->passOnce([&] { passed = true; });
	EXPECT_FALSE(passed);
}

TEST(RelayDescription, PassesTheSdpWithCrLfLineEnds) {
	// Fed with LF line ends, so every CR in the event comes from the relay's side.
	std::string offer;
	for (char c : fixtures::readOffer("chromium-video-audio-channel.sdp"))
		if (c != '\r')
			offer += c;
	const rtc::Description description(offer, "offer");

	Recorder recorder;
	relayDescription(recorder.host())(description);

	ASSERT_EQ(recorder.events.size(), 1u);
	const Event &e = recorder.events[0];
	EXPECT_EQ(e, recorder.event(PRAVIK_RTC_EVENT_DESCRIPTION, description.generateSdp("\r\n")));
	ASSERT_GE(e.a.size(), 2u);
	EXPECT_EQ(e.a.substr(e.a.size() - 2), "\r\n");
	EXPECT_EQ(e.a.rfind("v=0\r\n", 0), 0u);
	const auto count = [&](const std::string &what) {
		size_t n = 0;
		for (size_t at = e.a.find(what); at != std::string::npos; at = e.a.find(what, at + 1))
			++n;
		return n;
	};
	// Every LF must follow a CR and every CR must precede an LF: no bare line ends of either kind.
	EXPECT_EQ(count("\n"), count("\r\n"));
	EXPECT_EQ(count("\r"), count("\r\n"));
	EXPECT_NE(e.a.find("\r\nm=video "), std::string::npos);
}

TEST(RelayCandidate, PassesTheAttributeLineAndItsMid) {
	struct Case {
		const char *line;
		const char *mid;
		const char *a;
		const char *b;
	};
	// The relay puts "a=" before a line that lacks it and does not double an existing one. An
	// empty mid is sent as "0".
	const Case cases[] = {
	    {"candidate:1 1 UDP 2122317823 192.0.2.2 50000 typ host", "video",
	     "a=candidate:1 1 UDP 2122317823 192.0.2.2 50000 typ host", "video"},
	    {"a=candidate:2 1 udp 1686052607 198.51.100.7 61000 typ srflx raddr 0.0.0.0 rport 0", "1",
	     "a=candidate:2 1 udp 1686052607 198.51.100.7 61000 typ srflx raddr 0.0.0.0 rport 0", "1"},
	    {"candidate:3 1 UDP 41885439 203.0.113.9 3478 typ relay", "",
	     "a=candidate:3 1 UDP 41885439 203.0.113.9 3478 typ relay", "0"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.line);
		Recorder recorder;
		relayCandidate(recorder.host())(rtc::Candidate(c.line, c.mid));
		EXPECT_EQ(recorder.events,
		          std::vector<Event>{recorder.event(PRAVIK_RTC_EVENT_CANDIDATE, c.a, c.b)});
	}
}

TEST(RelayEvents, KeyframeAndPlaybackOpenPassEmptyTexts) {
	Recorder recorder;
	auto gate = std::make_shared<KeyframeGate>();
	// Each relay is invoked once; both events carry empty, non-null texts.
	relayKeyframe(recorder.host(), gate)();
	relayPlaybackOpen(recorder.host())();
	EXPECT_EQ(recorder.events,
	          (std::vector<Event>{recorder.event(PRAVIK_RTC_EVENT_KEYFRAME),
	                              recorder.event(PRAVIK_RTC_EVENT_PLAYBACK_OPEN)}));
}

TEST(RelayEvents, RelaysKeepNoStateAndCopyTheHost) {
	Recorder recorder;
	Host host = recorder.host();
	auto relay = relayState(host, std::make_shared<EndGate>());
	// Clearing the callback in the local Host after building the relay shows the relay kept its
	// own copy. The copy of the relay then reports just as the original does.
	host.callback = nullptr; // the relay holds its own copy
	auto copy = relay;
	relay(rtc::PeerConnection::State::Connected);
	copy(rtc::PeerConnection::State::Connected);
	EXPECT_EQ(recorder.events,
	          (std::vector<Event>{recorder.event(PRAVIK_RTC_EVENT_STATE, "connected"),
	                              recorder.event(PRAVIK_RTC_EVENT_STATE, "connected")}));
}

TEST(KeyframeGateTest, ClosedGateStopsTheRelay) {
	Recorder recorder;
	auto gate = std::make_shared<KeyframeGate>();
	auto relay = relayKeyframe(recorder.host(), gate);
	gate->close();
	relay();
	EXPECT_TRUE(recorder.events.empty());
}

// A host may delete the connection from inside the key-frame event.
TEST(KeyframeGateTest, ClosingFromInsideTheRelayDoesNotDeadlock) {
	struct Host2 {
		std::shared_ptr<KeyframeGate> gate = std::make_shared<KeyframeGate>();
		int calls = 0;
	} state;
	// The callback closes the gate from inside the relay. The second call reports nothing, and the
	// test returning at all shows close did not block on the relay that called it.
	auto relay = relayKeyframe(Host{[](void *userData, int32_t, const char *, const char *) {
		                                auto *s = static_cast<Host2 *>(userData);
		                                ++s->calls;
		                                s->gate->close();
	                                },
	                                &state},
	                           state.gate);
	relay();
	relay();
	EXPECT_EQ(state.calls, 1);
}

TEST(DropPlaybackMessage, TakesTextAndBytes) {
	// dropPlaybackMessage takes either form of message, and empty text, without throwing.
	EXPECT_NO_THROW(dropPlaybackMessage(std::string("hello")));
	EXPECT_NO_THROW(dropPlaybackMessage(rtc::binary(3, std::byte{0x42})));
	EXPECT_NO_THROW(dropPlaybackMessage(std::string()));
}

} // namespace
} // namespace pravik
