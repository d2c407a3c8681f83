// The exported functions' failure values and the per-thread error text.
#include "pravik_rtc.h"
#include "sections.hpp"

#include <gtest/gtest.h>
#include <rtc/rtc.hpp>

#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A no-op event callback, since create fails with "null-callback" without one.
void ignoreEvent(void *, int32_t, const char *, const char *) {}

// Runs body on a thread of its own, so that it starts with an untouched error text.
void onFreshThread(const std::function<void()> &body) {
	// The error text is kept per thread, so a new thread starts with empty text and cannot see
	// text left by other tests.
	std::thread thread(body);
	thread.join();
}

const char *offer() {
	// Read once and kept in a static, so the returned pointer stays valid for every later call.
	static const std::string text = pravik::fixtures::readOffer("chromium-video-audio-channel.sdp");
	return text.c_str();
}

TEST(ErrorText, IsEmptyNotNullOnAFreshThread) {
	onFreshThread([] {
		const char *text = pravik_rtc_error();
		ASSERT_NE(text, nullptr);
		EXPECT_STREQ(text, "");
	});
}

TEST(ErrorText, EachFailingCallReturnsItsFailureValueAndSetsTheText) {
	// A one-byte frame, captured by reference in the send case below.
	const unsigned char frame[1] = {0x90};
	struct Case {
		const char *name;
		std::function<bool()> failed; // true when the failure value came back
		std::string text;
	};
	// The checks run in a fixed order: callback, then servers, then offer. A server count with a
	// null array fails, a null URL fails even in the second entry, and a video-only offer fails
	// because it has no audio to choose a codec for.
	const Case cases[] = {
	    {"create with a null offer",
	     [] { return !pravik_rtc_create(nullptr, 0, 0, nullptr, 0, nullptr, ignoreEvent); },
	     "null-offer"},
	    {"create with servers counted but no array",
	     [] { return !pravik_rtc_create(offer(), 0, 0, nullptr, 1, nullptr, ignoreEvent); },
	     "null-servers"},
	    {"create with a server without a URL",
	     [] {
		     const pravik_rtc_ice_server servers[] = {{"stun:127.0.0.1:3478", nullptr, nullptr},
		                                              {nullptr, "user", "secret"}};
		     return !pravik_rtc_create(offer(), 0, 0, servers, 2, nullptr, ignoreEvent);
	     },
	     "null-server-url"},
	    // The callback is checked before anything else is read.
	    {"create with a null callback and a null offer",
	     [] { return !pravik_rtc_create(nullptr, 0, 0, nullptr, 1, nullptr, nullptr); },
	     "null-callback"},
	    // The servers are read before the offer.
	    {"create with a null offer and servers counted but no array",
	     [] { return !pravik_rtc_create(nullptr, 0, 0, nullptr, 1, nullptr, ignoreEvent); },
	     "null-servers"},
	    {"create with a null callback",
	     [] { return !pravik_rtc_create(offer(), 0, 0, nullptr, 0, nullptr, nullptr); },
	     "null-callback"},
	    {"create with an offer without audio",
	     [] {
		     const std::string videoOnly =
		         pravik::fixtures::readOffer("chromium-video-only-channel.sdp");
		     return !pravik_rtc_create(videoOnly.c_str(), 0, 0, nullptr, 0, nullptr, ignoreEvent);
	     },
	     "codec-unavailable"},
	    {"candidate on a null handle",
	     [] {
		     return pravik_rtc_candidate(nullptr, "candidate:1 1 UDP 1 192.0.2.1 9 typ host",
		                                 "0") == -1;
	     },
	     "null-handle"},
	    {"send on a null handle", [&] { return pravik_rtc_send(nullptr, 1, frame, 1, 0) == -1; },
	     "null-handle"},
	    {"playback on a null handle", [] { return pravik_rtc_playback(nullptr, "hi") == -1; },
	     "null-handle"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh thread for each case, so the expected text cannot come from an earlier case.
		onFreshThread([&] {
			EXPECT_TRUE(c.failed());
			EXPECT_EQ(std::string(pravik_rtc_error()), c.text);
		});
	}
}

// libdatachannel's own text comes through unchanged, with nothing added.
TEST(ErrorText, AnUnparsableOfferFailsWithLibdatachannelsText) {
	// The m-line has no port, protocol or formats. The parser's own text is captured first, and
	// the last check confirms that the parser really threw.
	const char *broken = "v=0\r\nm=video\r\n";
	std::string parserText = "no exception";
	try {
		rtc::Description(broken, rtc::Description::Type::Offer);
	} catch (const std::exception &e) {
		parserText = e.what();
	}
	onFreshThread([&] {
		EXPECT_EQ(pravik_rtc_create(broken, 0, 0, nullptr, 0, nullptr, ignoreEvent), nullptr);
		EXPECT_EQ(std::string(pravik_rtc_error()), parserText);
	});
	EXPECT_NE(parserText, "no exception");
}

TEST(ErrorText, SurvivesSuccessAndIsReplacedByTheNextFailure) {
	onFreshThread([] {
		ASSERT_EQ(pravik_rtc_candidate(nullptr, "candidate:1 1 UDP 1 192.0.2.1 9 typ host", "0"),
		          -1);
		ASSERT_STREQ(pravik_rtc_error(), "null-handle");

		// Successful calls: a create without servers (count -1, no array), and
		// a send and a message while nothing is open yet.
		pravik_rtc_peer *peer = pravik_rtc_create(offer(), 0, 0, nullptr, -1, nullptr, ignoreEvent);
		ASSERT_NE(peer, nullptr);
		const unsigned char frame[3] = {0x90, 0x01, 0x02};
		EXPECT_EQ(pravik_rtc_send(peer, 1, frame, 3, 0), 0);
		EXPECT_EQ(pravik_rtc_send(peer, 0, frame, 3, 960), 0);
		EXPECT_EQ(pravik_rtc_playback(peer, "hello"), 0);
		EXPECT_STREQ(pravik_rtc_error(), "null-handle");
		pravik_rtc_delete(peer);
		EXPECT_STREQ(pravik_rtc_error(), "null-handle");

		// A new failure replaces the old text.
		EXPECT_EQ(pravik_rtc_create(offer(), 0, 0, nullptr, 0, nullptr, nullptr), nullptr);
		EXPECT_STREQ(pravik_rtc_error(), "null-callback");
	});
}

// Before the connection opens, a call fails on a null argument only where it
// reads it: the candidate call reads mid, then the candidate; send and
// playback drop their input unread.
TEST(ErrorText, NullArgumentsFailWhereTheCallFirstReadsThem) {
	onFreshThread([] {
		pravik_rtc_peer *peer = pravik_rtc_create(offer(), 0, 0, nullptr, 0, nullptr, ignoreEvent);
		ASSERT_NE(peer, nullptr) << pravik_rtc_error();
		const char *candidate = "candidate:1 1 UDP 2122317823 127.0.0.1 40000 typ host";
		struct Case {
			const char *name;
			std::function<int32_t()> call;
			int32_t result;
			const char *text;
		};
		// The cases run in order on one peer, and the text persists between them. The send and
		// playback cases return 0, set no text, and still see "null-mid" from the case before. A
		// null candidate together with a null mid reports the mid, since mid is read first.
		const Case cases[] = {
		    {"null candidate", [&] { return pravik_rtc_candidate(peer, nullptr, "0"); }, -1,
		     "null-candidate"},
		    {"null mid", [&] { return pravik_rtc_candidate(peer, candidate, nullptr); }, -1,
		     "null-mid"},
		    {"null candidate and mid", [&] { return pravik_rtc_candidate(peer, nullptr, nullptr); },
		     -1, "null-mid"},
		    {"null frame while the track is closed",
		     [&] { return pravik_rtc_send(peer, 1, nullptr, 5, 0); }, 0, "null-mid"},
		    {"null text while the channel is closed",
		     [&] { return pravik_rtc_playback(peer, nullptr); }, 0, "null-mid"},
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_EQ(c.call(), c.result);
			EXPECT_STREQ(pravik_rtc_error(), c.text);
		}
		pravik_rtc_delete(peer);
	});
}

TEST(ErrorText, DeleteOfNullDoesNothing) {
	onFreshThread([] {
		// Deleting null neither fails nor clears the text: it stays empty here, and stays
		// "null-handle" after the playback failure.
		pravik_rtc_delete(nullptr);
		EXPECT_STREQ(pravik_rtc_error(), "");
		EXPECT_EQ(pravik_rtc_playback(nullptr, "x"), -1);
		pravik_rtc_delete(nullptr);
		EXPECT_STREQ(pravik_rtc_error(), "null-handle");
	});
}

TEST(ErrorText, BelongsToTheThreadThatFailed) {
	// The futures fix the order: first fails, then second fails, then first reads its text. So
	// first's "null-callback" shows that second's later failure did not overwrite it.
	std::promise<void> firstFailed, secondFailed;
	std::future<void> firstHasFailed = firstFailed.get_future();
	std::future<void> secondHasFailed = secondFailed.get_future();
	std::string firstSees, secondSees, bystanderSees;

	std::thread first([&] {
		pravik_rtc_create(offer(), 0, 0, nullptr, 0, nullptr, nullptr);
		firstFailed.set_value();
		secondHasFailed.wait();
		firstSees = pravik_rtc_error();
	});
	std::thread second([&] {
		firstHasFailed.wait();
		pravik_rtc_send(nullptr, 0, nullptr, 0, 0);
		secondFailed.set_value();
		secondSees = pravik_rtc_error();
	});
	first.join();
	second.join();
	onFreshThread([&] { bystanderSees = pravik_rtc_error(); });

	EXPECT_EQ(firstSees, "null-callback");
	EXPECT_EQ(secondSees, "null-handle");
	EXPECT_EQ(bystanderSees, "");
}

} // namespace
