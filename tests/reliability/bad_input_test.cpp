// Bad input from the host on a live connection: each call returns its failure
// value (or 0 where the input is merely empty) with the expected error text,
// and the connection goes on carrying frames and playback text afterwards.
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <regex>
#include <stdexcept>
#include <vector>

using namespace pravik::test;

namespace {

// The library's own text for a negative size.
const std::string negativeSizeText = "cannot create std::vector larger than max_size()";

// What the peer allows on the channel, from its own offer (RFC 8841 default).
size_t maxMessageSize(const std::string &offer) {
	std::smatch match;
	if (std::regex_search(offer, match, std::regex(R"(a=max-message-size:(\d+))")))
		return std::stoul(match[1]);
	return 65536;
}

struct BadCall {
	const char *what;
	std::function<int32_t(pravik_rtc_peer *)> call;
	int32_t result;
	std::string error; // empty: the thread's error text stays as it was
	size_t messages;   // playback messages the call itself delivers
};

} // namespace

TEST(BadInput, FailsWithItsTextAndTheConnectionKeepsWorking) {
	WatchedConnection c;
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.connect());
	const size_t limit = maxMessageSize(c.remote.offer());
	const std::string candidate = "candidate:1 1 UDP 2122317823 127.0.0.1 40000 typ host";

	const std::vector<BadCall> cases = {
	    {"negative video size", [](auto *h) { return pravik_rtc_send(h, 1, nullptr, -1, 0); }, -1,
	     negativeSizeText, 0},
	    {"most negative audio size",
	     [](auto *h) { return pravik_rtc_send(h, 0, nullptr, INT_MIN, 0); }, -1, negativeSizeText,
	     0},
	    {"null video frame", [](auto *h) { return pravik_rtc_send(h, 1, nullptr, 1, 0); }, -1,
	     "null-data", 0},
	    {"null Opus packet", [](auto *h) { return pravik_rtc_send(h, 0, nullptr, 3, 0); }, -1,
	     "null-data", 0},
	    {"empty video frame", [](auto *h) { return pravik_rtc_send(h, 1, nullptr, 0, 0); }, 0, "",
	     0},
	    {"empty Opus packet", [](auto *h) { return pravik_rtc_send(h, 0, nullptr, 0, 0); }, 0, "",
	     0},
	    {"playback text beyond the maximum message size",
	     [&](auto *h) { return pravik_rtc_playback(h, std::string(limit + 1, 'x').c_str()); }, -1,
	     "Message size exceeds limit", 0},
	    {"playback text of exactly the maximum message size",
	     [&](auto *h) { return pravik_rtc_playback(h, std::string(limit, 'y').c_str()); }, 0, "",
	     1},
	    {"null playback text on the open channel",
	     [](auto *h) { return pravik_rtc_playback(h, nullptr); }, -1, "null-text", 0},
	    {"null candidate", [](auto *h) { return pravik_rtc_candidate(h, nullptr, "0"); }, -1,
	     "null-candidate", 0},
	    {"null mid", [&](auto *h) { return pravik_rtc_candidate(h, candidate.c_str(), nullptr); },
	     -1, "null-mid", 0},
	    {"candidate that does not parse",
	     [](auto *h) { return pravik_rtc_candidate(h, "candidate:1 1 UDP", "0"); }, -1,
	     "Invalid candidate format", 0},
	};

	size_t messages = 0;
	uint32_t frames = 0;
	for (const BadCall &bad : cases) {
		SCOPED_TRACE(bad.what);
		const std::string before = pravik_rtc_error();
		EXPECT_EQ(bad.call(c.handle), bad.result);
		EXPECT_EQ(pravik_rtc_error(), bad.error.empty() ? before : bad.error);

		// The next frame and text still reach the peer.
		const uint8_t byte = 0x96;
		const uint32_t timestamp = 90000 * ++frames;
		ASSERT_EQ(pravik_rtc_send(c.handle, 1, &byte, 1, timestamp), 0) << pravik_rtc_error();
		ASSERT_EQ(pravik_rtc_playback(c.handle, bad.what), 0) << pravik_rtc_error();
		messages += bad.messages + 1;
		ASSERT_TRUE(c.remote.waitForPlayback(messages));
		EXPECT_EQ(std::get<std::string>(c.remote.playbackMessages().at(messages - 1)), bad.what);
		ASSERT_TRUE(c.remote.waitForVideo(
		    [&](const auto &packets) { return rtpOnly(packets).size() >= frames; }));
		const auto rtp = rtpOnly(c.remote.videoPackets());
		ASSERT_EQ(rtp.size(), frames); // one packet per one-byte frame, none for the empty one
		EXPECT_EQ(rtp.back().timestamp - rtp.front().timestamp, timestamp - 90000);
	}
	EXPECT_EQ(c.remote.playbackMessages().size(), messages);
}
