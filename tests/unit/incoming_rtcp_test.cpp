// The checks on incoming RTCP before libdatachannel reads it, and the
// one-delivery handler of each track.
#include "rtcp_guard.hpp"
#include "rtcp_once.hpp"
#include "rtcp_packets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pravik;
using namespace pravik::test;

namespace {

using Bytes = rtc::binary;

// One chunk as written; `items` already holds the items, the null and the padding.
Bytes sdesChunk(uint32_t ssrc, const Bytes &items) {
	Bytes out = rtcpRaw(0x81, 202, uint16_t((4 + items.size()) / 4), {ssrc});
	out.insert(out.end(), items.begin(), items.end());
	return out;
}

// A CNAME item of `length` bytes of `value`.
void appendItem(Bytes &items, uint8_t length, uint8_t value) {
	items.push_back(std::byte(1));
	items.push_back(std::byte(length));
	items.insert(items.end(), length, std::byte(value));
}

bool readable(const Bytes &b) {
	return isReadableRtcp(b.data(), b.size());
}

const uint32_t a = 0x11111111, b = 0x22222222;
const Bytes rr = rtcpReceiverReport(a, b);
const Bytes pli = rtcpPli(a, b);

struct Case {
	const char *what;
	Bytes compound;
	bool readable;
};

const Case cases[] = {
    {"RR and SDES, as Chromium sends them", concat({rr, rtcpSdes(a, "x2aG1sKQ7dA3ZbJ0")}), true},
    {"RR, SDES and PLI, as Firefox sends them",
     concat({rr, rtcpSdes(a, "{c1a9e6c4-5b9f-4e55-9a1f-0e9f0f6c1d2e}"), pli}), true},
    {"PLI alone", pli, true},
    {"NACK with one FCI entry", rtcpNack(a, b, 7), true},
    {"REMB", concat({rr, rtcpRaw(0x8F, 206, 5, {a, 0, 0x52454D42, 0x010A0000, b})}), true},
    {"transport-wide feedback", rtcpRaw(0x8F, 205, 5, {a, b, 0x00010002, 0x00000100, 0x20020400}),
     true},
    {"SR with one block", rtcpSenderReport(a, b), true},
    {"empty RR", rtcpRaw(0x80, 201, 1, {a}), true},
    {"BYE", rtcpRaw(0x81, 203, 1, {a}), true},
    {"SDES with two chunks",
     rtcpRaw(0x82, 202, 6, {a, 0x01026869, 0x00000000, b, 0x01036162, 0x63000000}), true},
    {"SDES chunk ending with its null", rtcpRaw(0x81, 202, 2, {a, 0x01016800}), true},
    {"SDES chunk of exactly 1 KiB",
     sdesChunk(a,
               [] {
	               Bytes items;
	               for (int i = 0; i < 3; ++i)
		               appendItem(items, 255, 'x');
	               appendItem(items, 242, 'x');
	               items.push_back(std::byte(0));
	               return items; // 3 * 257 + 244 + 1 = 1016 bytes, the chunk 1,020
               }()),
     true},

    {"nothing", {}, false},
    {"a header's first bytes", {std::byte(0x80), std::byte(201)}, false},
    {"version 1", rtcpRaw(0x40, 201, 1, {a}), false},
    {"last packet runs past the end", concat({rr, rtcpRaw(0x81, 206, 3, {a, b})}), false},
    {"bytes after the last packet", concat({rr, Bytes(2)}), false},
    {"header-only PLI", concat({rr, rtcpRaw(0x81, 206, 0, {})}), false},
    {"feedback without its media SSRC", rtcpRaw(0x8F, 205, 1, {a}), false},
    {"NACK of length 0",
     concat({rtcpRaw(0x80, 201, 1, {a}), rtcpRaw(0x81, 205, 0, {}), rtcpRaw(0x80, 201, 2, {a, 0})}),
     false},
    {"NACK of length 1", concat({rr, rtcpRaw(0x81, 205, 1, {a}), rr}), false},
    {"NACK of length 2", concat({rr, rtcpRaw(0x81, 205, 2, {a, b}), rr}), false},
    {"SR claiming 31 blocks in 28 bytes", rtcpRaw(0x9F, 200, 6, {a, 0, 0, 0, 0, 0}), false},
    {"SR claiming 2 blocks with 1", rtcpRaw(0x82, 200, 12, {a, 0, 0, 0, 0, 0, b, 0, 0, 0, 0, 0}),
     false},
    {"RR claiming 31 blocks in 8 bytes", rtcpRaw(0x9F, 201, 1, {a}), false},
    {"SDES items overrun their chunk",
     concat({rr, rtcpRaw(0x81, 202, 3, {a, 0x01046162, 0x63640104})}), false},
    {"SDES chunk without its null", rtcpRaw(0x81, 202, 2, {a, 0x01026869}), false},
    {"SDES chunk shorter than 8 bytes", rtcpRaw(0x81, 202, 1, {a}), false},
    {"SDES chunk over 1 KiB", oversizedSdes(a), false},
};

} // namespace

TEST(RtcpGuard, ReadableCompoundsOnly) {
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(readable(c.compound), c.readable);
	}
}

TEST(RtcpGuard, DropsUnreadableRtcpAndPassesEverythingElse) {
	const Bytes badRtcp = rtcpRaw(0x9F, 201, 1, {a});
	auto control = [](const Bytes &b) {
		return rtc::make_message(b.begin(), b.end(), rtc::Message::Control);
	};
	auto good = control(pli);
	auto bad = control(badRtcp);
	// RTP is never looked at, whatever its bytes would mean as RTCP.
	auto rtp = rtc::make_message(badRtcp.begin(), badRtcp.end(), rtc::Message::Binary);
	rtc::message_vector messages = {good, bad, rtp, nullptr};
	RtcpGuard().incoming(messages, nullptr);
	EXPECT_EQ(messages, (rtc::message_vector{good, rtp, nullptr}));
}

TEST(RtcpOnce, PassesAMessageOnceAndEachNewMessage) {
	auto message = [] { return rtc::make_message(pli.begin(), pli.end(), rtc::Message::Control); };
	RtcpOnce once;
	auto deliver = [&](const rtc::message_ptr &m) {
		rtc::message_vector messages = {m};
		once.incoming(messages, nullptr);
		return messages.size();
	};
	auto first = message();
	EXPECT_EQ(deliver(first), 1u);
	EXPECT_EQ(deliver(first), 0u); // dispatched again for another SSRC of the track
	auto second = message();       // the peer's next packet, the same bytes
	EXPECT_EQ(deliver(second), 1u);
	EXPECT_EQ(deliver(second), 0u);
	first.reset();
	second.reset();
	EXPECT_EQ(deliver(message()), 1u); // whatever address it gets
	EXPECT_EQ(deliver(message()), 1u);

	auto rtp = rtc::make_message(4, rtc::Message::Binary);
	EXPECT_EQ(deliver(rtp), 1u);
	EXPECT_EQ(deliver(rtp), 1u); // only RTCP is deduplicated
}
