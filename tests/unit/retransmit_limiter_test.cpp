// What NACKs draw from libdatachannel's responder once the limiter stands in
// front of it, as in a track's chain, on a clock the test moves.
#include "retransmit_limiter.hpp"
#include "rtcp_packets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace pravik;
using namespace pravik::test;

namespace {

// NACKs come from the peer SSRC and name the media SSRC whose packets were sent.
constexpr uint32_t peer = 1, media = 0x1000;

class Responder {
public:
	// The NACK responder heads the chain with the limiter behind it, so incoming NACKs reach the
	// limiter first; the limiter's clock is mNow, which only wait() moves.
	Responder()
	    : mHead(std::make_shared<rtc::RtcpNackResponder>(retransmitHistory)),
	      mLimiter(std::make_shared<RetransmitLimiter>([this] { return mNow; })) {
		mHead->addToChain(mLimiter);
	}

	// Sends `count` packets of `size` bytes from sequence number `first` on.
	void send(uint16_t first, int count, size_t size = 1000) {
		for (int i = 0; i < count; ++i) {
			// Zero-filled apart from 0x80 in byte 0 and the big-endian sequence number in bytes 2
			// and 3, which is all that feed() reads back.
			auto packet = rtc::make_message(size, rtc::Message::Binary);
			(*packet)[0] = std::byte(0x80);
			(*packet)[2] = std::byte(uint16_t(first + i) >> 8);
			(*packet)[3] = std::byte(uint16_t(first + i) & 0xFF);
			rtc::message_vector messages{packet};
			mHead->outgoingChain(messages, [](rtc::message_ptr) {});
			// Kept so that each resend can be matched to the same message object that went out.
			mSent[uint16_t(first + i)] = packet;
		}
	}

	// The sequence numbers resent for `compound`; the compound as the
	// handlers behind the limiter get it lands in `passed`.
	std::vector<uint16_t> feed(const rtc::binary &compound, rtc::message_vector *passed = nullptr) {
		rtc::message_vector messages{
		    rtc::make_message(compound.begin(), compound.end(), rtc::Message::Control)};
		std::vector<uint16_t> resent;
		mHead->incomingChain(messages, [&](rtc::message_ptr m) {
			const uint16_t sequence = uint16_t(std::to_integer<uint8_t>((*m)[2]) << 8 |
			                                   std::to_integer<uint8_t>((*m)[3]));
			// Compares pointers, so the resent message must be the one stored at send time; at()
			// throws for a sequence number that was never sent.
			EXPECT_EQ(m, mSent.at(sequence)) << "the packet as sent";
			resent.push_back(sequence);
		});
		if (passed)
			*passed = messages;
		return resent;
	}

	void wait(std::chrono::milliseconds d) { mNow += d; }

private:
	std::shared_ptr<rtc::MediaHandler> mHead;
	std::shared_ptr<RetransmitLimiter> mLimiter;
	RetransmitLimiter::Clock::time_point mNow{};
	std::map<uint16_t, rtc::message_ptr> mSent;
};

using Sequences = std::vector<uint16_t>;

// The bitmask asks for the numbers after pid: bit i names pid + 1 + i, so entry(104, 0x0003) asks
// for 104, 105 and 106.
uint32_t entry(uint16_t pid, uint16_t blp) {
	return uint32_t(pid) << 16 | blp;
}

} // namespace

TEST(RetransmitLimiter, EachPacketOncePerInterval) {
	struct Step {
		const char *what;
		int waitMs;
		rtc::binary compound;
		Sequences resent;
	};
	// The waits add up: the 99 ms and 1 ms steps bring the clock to 100 ms after 103's first
	// resend, which is the earliest point at which it goes out again.
	const std::vector<Step> steps = {
	    {"one lost packet", 0, rtcpNack(peer, media, 103), {103}},
	    {"asked again at once", 0, rtcpNack(peer, media, 103), {}},
	    {"a number never sent", 0, rtcpNack(peer, media, 900), {}},
	    {"numbers listed twice in one NACK",
	     0,
	     rtcpNackEntries(peer, media, {entry(104, 0x0001), entry(104, 0x0003), entry(105, 0)}),
	     {104, 105, 106}},
	    {"asked again within the interval", 99, rtcpNack(peer, media, 103), {}},
	    {"asked again after it",
	     1,
	     rtcpNackEntries(peer, media, {entry(103, 0x0007)}),
	     {103, 104, 105, 106}},
	    {"a list wrapping past 65535",
	     100,
	     rtcpNackEntries(peer, media, {entry(65534, 0x0003)}),
	     {65534, 65535, 0}},
	};
	Responder r;
	// 65530 to 65535 and then 0 to 109, so both sides of the wrap are in the responder's history.
	r.send(65530, 6);
	r.send(0, 110);
	for (const auto &step : steps) {
		SCOPED_TRACE(step.what);
		r.wait(std::chrono::milliseconds(step.waitMs));
		EXPECT_EQ(r.feed(step.compound), step.resent);
	}
}

TEST(RetransmitLimiter, ResendsNoMoreBytesThanTheTrackSent) {
	Responder r;
	r.send(0, 10); // 10,000 bytes of credit
	size_t resent = 0;
	for (int round = 0; round < 50; ++round) {
		// Each round asks for 0 through 9; all 10,000 bytes of credit go in the first round, and
		// later rounds, although spaced past the interval, get nothing.
		resent += r.feed(rtcpNackEntries(peer, media, {entry(0, 0x01FF)})).size();
		r.wait(std::chrono::milliseconds(100));
	}
	EXPECT_EQ(resent, 10u);
	EXPECT_EQ(r.feed(rtcpNack(peer, media, 0)), Sequences{});

	// 500 bytes of new credit cover packet 10, which is 500 bytes, but not packet 0, which is
	// 1000.
	r.send(10, 1, 500); // half a packet's worth more
	EXPECT_EQ(r.feed(rtcpNack(peer, media, 0)), Sequences{});
	EXPECT_EQ(r.feed(rtcpNack(peer, media, 10)), Sequences{10});
}

TEST(RetransmitLimiter, CreditNeverExceedsTheHistory) {
	Responder r;
	// 1536 packets of 1000 bytes; entries every 17 numbers with full masks ask for all of them,
	// yet only 512 are resent, so credit is capped at the history's worth.
	r.send(0, 3 * int(retransmitHistory)); // only the last 512 are held
	Sequences all;
	for (uint16_t s = 0; s < 3 * retransmitHistory; ++s)
		all.push_back(s);
	std::vector<uint32_t> entries;
	for (uint16_t pid = 0; pid < 3 * retransmitHistory; pid += 17)
		entries.push_back(entry(pid, 0xFFFF));
	const auto nack = rtcpNackEntries(peer, media, entries);
	EXPECT_EQ(r.feed(nack).size(), retransmitHistory);
	r.wait(std::chrono::milliseconds(100));
	EXPECT_EQ(r.feed(nack), Sequences{}) << "the history's worth was spent";
}

TEST(RetransmitLimiter, OtherPacketsOfTheCompoundPassUntouched) {
	Responder r;
	r.send(0, 5);
	const auto rr = rtcpReceiverReport(peer, media), pli = rtcpPli(peer, media);
	rtc::message_vector passed;

	// When something is resent, the whole compound, including the NACK, passes through unchanged.
	EXPECT_EQ(r.feed(concat({rr, rtcpNack(peer, media, 2), pli}), &passed), Sequences{2});
	ASSERT_EQ(passed.size(), 1u);
	EXPECT_EQ(rtc::binary(passed[0]->begin(), passed[0]->end()),
	          concat({rr, rtcpNack(peer, media, 2), pli}));

	// A NACK with nothing left to ask for is taken out; one with some left
	// lists only those.
	EXPECT_EQ(r.feed(concat({rr, rtcpNack(peer, media, 2), pli}), &passed), Sequences{});
	ASSERT_EQ(passed.size(), 1u);
	EXPECT_EQ(rtc::binary(passed[0]->begin(), passed[0]->end()), concat({rr, pli}));
	// 2 was just resent, so of 1 through 4 only 1, 3 and 4 go out, and the NACK passed on is
	// rewritten with mask 0x0006 so that it lists only 3 and 4 after 1.
	EXPECT_EQ(r.feed(rtcpNackEntries(peer, media, {entry(1, 0x0007)}), &passed),
	          Sequences({1, 3, 4}));
	ASSERT_EQ(passed.size(), 1u);
	EXPECT_EQ(rtc::binary(passed[0]->begin(), passed[0]->end()),
	          rtcpNackEntries(peer, media, {entry(1, 0x0006)}));

	// A compound with nothing but a spent NACK is dropped completely.
	EXPECT_EQ(r.feed(rtcpNack(peer, media, 2), &passed), Sequences{});
	EXPECT_TRUE(passed.empty()) << "nothing left of the compound";
}
