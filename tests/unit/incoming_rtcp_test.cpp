// The checks on incoming RTCP before libdatachannel reads it, the
// one-delivery handler of each track, and the key-frame requests that reach
// the host through the video chain.
#include "media_track.hpp"
#include "rtcp_guard.hpp"
#include "rtcp_once.hpp"
#include "rtcp_packets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace pravik;
using namespace pravik::test;

namespace {

using Bytes = rtc::binary;

// One chunk as written; `items` already holds the items, the null and the padding.
Bytes sdesChunk(uint32_t ssrc, const Bytes &items) {
	// 0x81 is version 2 with one chunk, and 202 is SDES. The length field counts 32-bit words
	// minus one, here the 4-byte SSRC plus the items over 4. Items must already be padded to a
	// multiple of 4, e.g. 1016 bytes of items gives (4 + 1016) / 4 = 255.
	Bytes out = rtcpRaw(0x81, 202, uint16_t((4 + items.size()) / 4), {ssrc});
	out.insert(out.end(), items.begin(), items.end());
	return out;
}

// A CNAME item of `length` bytes of `value`.
void appendItem(Bytes &items, uint8_t length, uint8_t value) {
	// Item type 1 (CNAME), then its length byte, then that many bytes of value.
	items.push_back(std::byte(1));
	items.push_back(std::byte(length));
	items.insert(items.end(), length, std::byte(value));
}

bool readable(const Bytes &b) {
	return isReadableRtcp(b.data(), b.size());
}

// Sender and media SSRCs shared by the cases below.
const uint32_t a = 0x11111111, b = 0x22222222;
const Bytes rr = rtcpReceiverReport(a, b);
const Bytes pli = rtcpPli(a, b);

struct Case {
	const char *what;
	Bytes compound;
	bool readable;
};

// Readable compounds come first. The unreadable ones cover truncation, trailing bytes, the wrong
// version, feedback packets shorter than their format needs, report counts larger than the packet
// holds, and SDES chunks that overrun, lack their null, or exceed 1 KiB.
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
		// Compares the guard's verdict on the whole compound with the expected one, case by case.
		EXPECT_EQ(readable(c.compound), c.readable);
	}
}

// The guard removes only a Control message that fails the check. It keeps the good Control
// message, passes a Binary message with the same bad bytes untouched, leaves the null entry, and
// keeps the order.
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

// RtcpOnce drops a message it has seen before by identity, not by content. Passing the same
// message object again drops it, while a new message with equal bytes passes. Once the earlier
// messages are released, new ones pass even if they reuse an address.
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

	// Binary (RTP) messages pass every time, even when the same object is delivered twice.
	auto rtp = rtc::make_message(4, rtc::Message::Binary);
	EXPECT_EQ(deliver(rtp), 1u);
	EXPECT_EQ(deliver(rtp), 1u); // only RTCP is deduplicated
}

namespace {

using namespace std::chrono_literals;

constexpr uint32_t peerSsrc = 1, videoSsrc = 0x1000, audioSsrc = 0x2000;

// A FIR from the peer (its media source SSRC unused, 0) with one entry per
// {SSRC, command sequence number}.
Bytes fir(std::initializer_list<std::pair<uint32_t, uint8_t>> entries) {
	// 0x84 is version 2 with format 4 (FIR), and type 206 is payload-specific feedback. The length
	// is 2 words for sender and media SSRC plus 2 per entry, e.g. one entry gives 4.
	Bytes out = rtcpRaw(0x84, 206, uint16_t(2 + 2 * entries.size()), {peerSsrc, 0});
	for (const auto &[ssrc, sequence] : entries) {
		// rtcpRaw always writes a 4-byte header, so the entry is built through it and the header
		// is skipped; the sequence number sits in the top byte of the entry's second word.
		const Bytes entry = rtcpRaw(0, 0, 0, {ssrc, uint32_t(sequence) << 24});
		out.insert(out.end(), entry.begin() + 4, entry.end()); // without the header rtcpRaw adds
	}
	return out;
}

// A real video chain whose interval reads a clock the test moves.
class VideoChain {
public:
	VideoChain() {
		SectionConfig config;
		// The track's SSRC is videoSsrc, so only FIRs naming videoSsrc address this chain.
		config.rtp =
		    std::make_shared<rtc::RtpPacketizationConfig>(videoSsrc, previewCname, 96, 90000);
		// The event callback counts key-frame events, and the clock callback returns mNow, so time
		// advances only through wait.
		mHead = makeHandlerChain(
		    config, MediaKind::Video, false, [this] { ++events; }, [this] { return mNow; });
	}

	// Handed over as dispatch does: once per SSRC of the compound that names the track.
	void receive(const Bytes &compound, int deliveries = 1) {
		const auto message =
		    rtc::make_message(compound.begin(), compound.end(), rtc::Message::Control);
		for (int i = 0; i < deliveries; ++i) {
			// A new vector for each delivery, since the chain may remove the message from it; the
			// same message object is reused, as dispatch repeats it per SSRC.
			rtc::message_vector messages{message};
			mHead->incomingChain(messages, [](rtc::message_ptr) {});
		}
	}
	void wait(std::chrono::milliseconds span) { mNow += span; }

	int events = 0;

private:
	std::shared_ptr<rtc::MediaHandler> mHead;
	std::chrono::steady_clock::time_point mNow{1h};
};

struct Step {
	std::chrono::milliseconds after; // since the step before
	Bytes compound;
	int deliveries = 1;
};

struct RequestCase {
	const char *what;
	std::vector<Step> steps;
	int events;
};

const Bytes videoPli = rtcpPli(peerSsrc, videoSsrc);

std::vector<Step> repeated(const Step &step, int times) {
	return std::vector<Step>(size_t(times), step);
}

// Events are at most one per 300 ms, counted from the last event. With 1,000 PLIs 1 ms apart this
// gives events at 1, 301, 601 and 901 ms. A request dropped at 200 ms does not restart the
// interval, so the one at 300 ms passes. A FIR counts only when it names videoSsrc with an unseen
// sequence number. The FIR dropped at 100 ms inside the interval still marks its number as seen,
// so its repeat at 400 ms gives nothing.
const RequestCase requestCases[] = {
    {"PLI", {{0ms, videoPli}}, 1},
    {"PLI delivered for two SSRCs", {{0ms, videoPli, 2}}, 1},
    {"1,000 PLIs at once", repeated({0ms, videoPli}, 1000), 1},
    {"1,000 PLIs 1 ms apart", repeated({1ms, videoPli}, 1000), 4}, // at 1, 301, 601, 901 ms
    {"PLIs 300 ms apart", repeated({300ms, videoPli}, 3), 3},
    {"a PLI 299 ms after the last event", {{0ms, videoPli}, {299ms, videoPli}}, 1},
    {"a dropped request does not move the interval",
     {{0ms, videoPli}, {200ms, videoPli}, {100ms, videoPli}},
     2},
    {"FIR for the video SSRC", {{0ms, fir({{videoSsrc, 1}})}}, 1},
    {"FIR in a compound, as a browser sends it",
     {{0ms, concat({rtcpReceiverReport(peerSsrc, videoSsrc), fir({{videoSsrc, 7}})})}},
     1},
    {"FIR for another SSRC", {{0ms, fir({{audioSsrc, 1}})}}, 0},
    {"FIR naming the video SSRC in its second entry",
     {{0ms, fir({{audioSsrc, 1}, {videoSsrc, 1}})}},
     1},
    {"FIR repeated with its sequence number",
     {{0ms, fir({{videoSsrc, 1}})}, {300ms, fir({{videoSsrc, 1}})}},
     1},
    {"FIRs with new sequence numbers",
     {{0ms, fir({{videoSsrc, 1}})}, {300ms, fir({{videoSsrc, 2}})}, {300ms, fir({{videoSsrc, 1}})}},
     3},
    {"FIR inside the interval after a PLI, and its repetition",
     {{0ms, videoPli}, {100ms, fir({{videoSsrc, 1}})}, {300ms, fir({{videoSsrc, 1}})}},
     1},
    {"PLI and FIR in one compound", {{0ms, concat({videoPli, fir({{videoSsrc, 1}})})}}, 1},
    {"FIR whose entry is cut short", {{0ms, rtcpRaw(0x84, 206, 3, {peerSsrc, 0, videoSsrc})}}, 0},
    {"FIR of format 3 (not a FIR)",
     {{0ms, rtcpRaw(0x83, 206, 4, {peerSsrc, 0, videoSsrc, 1u << 24})}},
     0},
};

} // namespace

// A fresh chain per case, so the clock, the interval and the FIR numbers seen all start over.
TEST(KeyframeRequests, AtMostOneEventPerIntervalAndOnePerNewFir) {
	for (const RequestCase &c : requestCases) {
		SCOPED_TRACE(c.what);
		VideoChain chain;
		for (const Step &step : c.steps) {
			chain.wait(step.after);
			chain.receive(step.compound, step.deliveries);
		}
		EXPECT_EQ(chain.events, c.events);
	}
}
