// A connected peer that floods the host with feedback: NACKs listing the same
// numbers again and again, every number, or hundreds of entries each, and
// RTCP or RTP from ever new SSRCs. What comes back stays within what the
// connection sends anyway, feedback from new SSRCs stops being heard once a
// few dozen are known, and the connection goes on: a frame arrives, one PLI
// raises one event, and nothing arrives after delete.
//
// Each case prints its figures (NACK bytes in against retransmitted bytes out;
// for the SSRC floods, the receiving threads' CPU per packet early and late in
// the flood and the heap it left). PRAVIK_SSRC_FLOOD sets how many SSRCs a flood
// uses (default 2,000).
#include "process_usage.hpp"
#include "rtcp_packets.hpp"
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

// The SSRC the peer's own feedback comes from; heard before any flood.
constexpr uint32_t peerSsrc = 1;

// The library's RTP on the wire, by SSRC and sequence number (in the clear in
// SRTP): the first copy of each is an original, any later one a retransmission.
class WireTally {
public:
	explicit WireTally(LoopbackRelay &relay) : mRelay(relay) {
		relay.setDropRule([this](const std::vector<uint8_t> &datagram) {
			record(datagram);
			return false;
		});
	}
	~WireTally() { mRelay.setDropRule({}); }
	WireTally(const WireTally &) = delete;
	WireTally &operator=(const WireTally &) = delete;

	size_t original() const {
		std::lock_guard lock(mMutex);
		return mOriginal;
	}
	size_t retransmitted() const {
		std::lock_guard lock(mMutex);
		return mRetransmitted;
	}
	// Originals of `ssrc` so far, and the sequence number of the latest.
	std::pair<size_t, uint16_t> originals(uint32_t ssrc) const {
		std::lock_guard lock(mMutex);
		const auto it = mLatest.find(ssrc);
		return it == mLatest.end() ? std::pair<size_t, uint16_t>{0, 0} : it->second;
	}
	size_t copies(uint32_t ssrc, uint16_t sequence) const {
		std::lock_guard lock(mMutex);
		const auto it = mCopies.find(key(ssrc, sequence));
		return it == mCopies.end() ? 0 : it->second;
	}

private:
	static uint64_t key(uint32_t ssrc, uint16_t sequence) {
		return uint64_t(ssrc) << 16 | sequence;
	}

	void record(const std::vector<uint8_t> &d) {
		if (d.size() < 12 || (d[0] >> 6) != 2 || isRtcp(d))
			return;
		const uint16_t sequence = uint16_t(d[2] << 8 | d[3]);
		const uint32_t ssrc =
		    uint32_t(d[8]) << 24 | uint32_t(d[9]) << 16 | uint32_t(d[10]) << 8 | d[11];
		std::lock_guard lock(mMutex);
		if (mCopies[key(ssrc, sequence)]++) {
			mRetransmitted += d.size();
		} else {
			mOriginal += d.size();
			auto &latest = mLatest[ssrc];
			latest = {latest.first + 1, sequence};
		}
	}

	LoopbackRelay &mRelay;
	mutable std::mutex mMutex;
	std::map<uint64_t, size_t> mCopies;
	std::map<uint32_t, std::pair<size_t, uint16_t>> mLatest;
	size_t mOriginal = 0, mRetransmitted = 0;
};

size_t floodSsrcs() {
	const char *text = std::getenv("PRAVIK_SSRC_FLOOD");
	const long n = text ? std::atol(text) : 0;
	return n > 0 ? size_t(n) : 2000;
}

// A connection with frames sent, the wire tallied, and the peer's feedback heard.
class Flood {
public:
	explicit Flood(OfferShape shape) : c({}, 0, shape), wire(c.remote.relay()) {}

	// Connects, learns the video and audio SSRCs and sends `frames` frames of
	// three packets.
	void start(int frames) {
		ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
		ASSERT_TRUE(c.connect());
		const auto ssrc = c.remote.firstVideoSsrc(c.handle);
		ASSERT_TRUE(ssrc);
		video = *ssrc;
		const uint8_t opus[] = {0xF8, 0xFF, 0xFE};
		ASSERT_EQ(pravik_rtc_send(c.handle, 0, opus, int(sizeof opus), 0), 0);
		ASSERT_TRUE(c.remote.waitForAudio([](const auto &p) { return !rtpOnly(p).empty(); }));
		audio = rtpOnly(c.remote.audioPackets())[0].ssrc;
		for (int i = 0; i < frames; ++i)
			ASSERT_TRUE(sendFrame().size() == 3);
		ASSERT_TRUE(caughtUp());
	}

	// Sends one frame of three packets; their sequence numbers once the peer has them.
	std::vector<uint16_t> sendFrame() {
		const size_t before = rtpOnly(c.remote.videoPackets()).size();
		const std::vector<uint8_t> frame(3000, 0x5A);
		mTimestamp += 3000;
		if (pravik_rtc_send(c.handle, 1, frame.data(), int(frame.size()), mTimestamp) != 0 ||
		    !c.remote.waitForVideo([&](const auto &p) { return rtpOnly(p).size() >= before + 3; }))
			return {};
		std::vector<uint16_t> sequences;
		const auto packets = rtpOnly(c.remote.videoPackets());
		for (size_t i = before; i < packets.size(); ++i)
			sequences.push_back(packets[i].sequence);
		return sequences;
	}

	// Whether everything the peer sent so far was handled. Feedback is
	// handled in order, and a NACK for a fresh audio packet brings its copy
	// back: no flood asks for audio, so nothing else can, and the audio
	// track's credit is its own. Both are watched on the wire: the peer may
	// lose a packet among a burst of retransmissions, and a flood may overflow
	// the library's receive queue and take the NACK with it, so it is tried
	// again with a fresh packet.
	bool caughtUp() {
		for (int attempt = 0; attempt < 30; ++attempt) {
			const size_t sent = wire.originals(audio).first;
			const uint8_t opus[] = {0xF8, 0xFF, 0xFE};
			mAudioTimestamp += 960;
			if (pravik_rtc_send(c.handle, 0, opus, int(sizeof opus), mAudioTimestamp) != 0)
				return false;
			if (!waitUntil([&] { return wire.originals(audio).first > sent; }, 1s))
				continue;
			const uint16_t sequence = wire.originals(audio).second;
			c.remote.sendAudioRtcp(rtcpNack(peerSsrc, audio, sequence));
			if (copyArrives(audio, sequence, 1s))
				return true;
		}
		return false;
	}

	// Whether a NACK from a new SSRC is heard: it goes first, and one from the
	// peer's own SSRC closes the step.
	bool heardFromNew(uint32_t sender) {
		const auto sequences = sendFrame();
		if (sequences.empty())
			return false;
		c.remote.sendVideoRtcp(rtcpNack(sender, video, sequences[0]));
		c.remote.sendVideoRtcp(rtcpNack(peerSsrc, video, sequences[1]));
		EXPECT_TRUE(copyArrives(video, sequences[1], eventTimeout));
		return wire.copies(video, sequences[0]) > 1;
	}

	bool copyArrives(uint32_t ssrc, uint16_t sequence, std::chrono::milliseconds timeout) {
		return waitUntil([&] { return wire.copies(ssrc, sequence) > 1; }, timeout);
	}

	static bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
		const auto deadline = std::chrono::steady_clock::now() + timeout;
		while (!done()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(5ms);
		}
		return true;
	}

	WatchedConnection c;
	WireTally wire;
	uint32_t video = 0, audio = 0;

private:
	uint32_t mTimestamp = 0, mAudioTimestamp = 0;
};

// Where incoming packets are handled: libjuice's one thread receives for every
// connection of the process, and libdatachannel's workers unprotect SRTP and
// SRTCP and pass them on.
double receivingCpuSeconds() {
	return threadsCpuSeconds("juice poll") + threadsCpuSeconds("RTC worker");
}
constexpr auto pace = 500us;

// Sends packets from new SSRCs through `send(ssrc)` and prints what each cost
// the receiving threads early and late in the flood, and the heap it left
// (the sending side's own libSRTP keeps a stream per SSRC, some 400 bytes).
void floodFromNewSsrcs(Flood &f, uint32_t firstSsrc, const std::function<void(uint32_t)> &send) {
	const size_t total = floodSsrcs(), window = std::min<size_t>(1000, total / 2), batch = 1000;
	const ProcessUsage before = ProcessUsage::now();
	double earlyUs = 0, lateUs = 0;
	size_t i = 0;
	while (i < total) {
		const bool measured = i == 0 || i == total - window;
		const size_t end = measured ? i + window : std::min(total - window, i + batch);
		const double start = receivingCpuSeconds();
		// The measured windows go at one pace: a thread woken for each packet
		// spends more on each than one that finds several waiting.
		auto next = std::chrono::steady_clock::now();
		for (; i < end; ++i) {
			if (measured)
				std::this_thread::sleep_until(next += pace);
			send(firstSsrc + uint32_t(i));
		}
		ASSERT_TRUE(f.caughtUp()) << "after " << i << " SSRCs";
		if (measured)
			(i == window ? earlyUs : lateUs) =
			    (receivingCpuSeconds() - start) / double(window) * 1e6;
	}
	const ProcessUsage after = ProcessUsage::now();
	std::cout << "[ figures  ] " << total << " SSRCs: the receiving threads spent " << earlyUs
	          << " us per packet on the first " << window << ", " << lateUs << " us on the last "
	          << window << " (x" << (earlyUs > 0 ? lateUs / earlyUs : 0.0) << "); heap "
	          << long(after.heapKiB) - long(before.heapKiB) << " KiB more" << std::endl;
}

std::vector<uint32_t> repeated(uint32_t entry, size_t count) {
	return std::vector<uint32_t>(count, entry);
}

struct HostileFeedback {
	const char *name;
	OfferShape shape;
	std::function<void(Flood &, const std::vector<uint16_t> &sent)> flood;
	bool newSsrcsHeardAfter;
};

const HostileFeedback cases[] = {
    // One 16-byte entry asking for 17 packets, again and again.
    {"NackRepeatingTheSameNumbers",
     {},
     [](Flood &f, const std::vector<uint16_t> &sent) {
	     const auto nack = rtcpNack(peerSsrc, f.video, sent[0]);
	     const auto all = rtcpNackEntries(peerSsrc, f.video, {uint32_t(sent[0]) << 16 | 0xFFFF});
	     for (int i = 0; i < 4000; ++i)
		     f.c.remote.sendVideoRtcp(i % 2 ? nack : all);
     },
     true},
    // Sweeps of all 65,536 numbers, 256 entries of 17 to a packet.
    {"NackListingEveryNumber",
     {},
     [](Flood &f, const std::vector<uint16_t> &) {
	     for (int sweep = 0; sweep < 10; ++sweep) {
		     std::vector<uint32_t> entries;
		     for (uint32_t pid = 0; pid < 65536; pid += 17) {
			     entries.push_back(pid << 16 | 0xFFFF);
			     if (entries.size() == 256 || pid + 17 >= 65536) {
				     f.c.remote.sendVideoRtcp(rtcpNackEntries(peerSsrc, f.video, entries));
				     entries.clear();
			     }
		     }
	     }
     },
     true},
    // Packets as long as a datagram takes, each entry naming the same packets.
    {"NackWithHugeLists",
     {},
     [](Flood &f, const std::vector<uint16_t> &sent) {
	     const auto nack =
	         rtcpNackEntries(peerSsrc, f.video, repeated(uint32_t(sent[0]) << 16 | 0x0003, 290));
	     for (int i = 0; i < 200; ++i)
		     f.c.remote.sendVideoRtcp(nack);
     },
     true},
    // Receiver reports, each from an SSRC never seen before.
    {"RtcpFromNewSsrcs",
     {},
     [](Flood &f, const std::vector<uint16_t> &) {
	     floodFromNewSsrcs(f, 0x10000, [&f](uint32_t ssrc) {
		     f.c.remote.sendVideoRtcp(rtcpReceiverReport(ssrc, f.video));
	     });
     },
     false},
    // A page sending media of its own, each packet from an SSRC never seen before.
    {"RtpFromNewSsrcs",
     [] {
	     OfferShape shape;
	     shape.sendsMedia = true;
	     return shape;
     }(),
     [](Flood &f, const std::vector<uint16_t> &) {
	     floodFromNewSsrcs(f, 0x20000000, [&f](uint32_t ssrc) {
		     rtc::binary rtp(32, std::byte(0));
		     rtp[0] = std::byte(0x80);
		     rtp[1] = std::byte(96);
		     for (int b = 0; b < 4; ++b)
			     rtp[8 + b] = std::byte(ssrc >> (24 - 8 * b) & 0xFF);
		     f.c.remote.sendVideoRtp(rtp);
	     });
     },
     false},
};

void PrintTo(const HostileFeedback &c, std::ostream *out) {
	*out << c.name;
}

} // namespace

class HostilePeerFeedback : public ::testing::TestWithParam<HostileFeedback> {};

TEST_P(HostilePeerFeedback, CostsBoundedAndTheConnectionGoesOn) {
	const HostileFeedback &param = GetParam();
	Flood f(param.shape);
	ASSERT_NO_FATAL_FAILURE(f.start(30));
	ASSERT_TRUE(f.heardFromNew(0x7E000000)) << "a new SSRC is heard before the flood";
	const auto sent = f.sendFrame();
	ASSERT_EQ(sent.size(), 3u);

	const size_t in = f.c.remote.relay().bytesFromPeer(), out = f.wire.retransmitted();
	ASSERT_NO_FATAL_FAILURE(param.flood(f, sent));
	const bool heard = f.caughtUp();
	const size_t nackIn = f.c.remote.relay().bytesFromPeer() - in,
	             resentOut = f.wire.retransmitted() - out;
	std::cout << "[ figures  ] " << nackIn << " bytes in, " << resentOut
	          << " retransmitted bytes out (" << double(resentOut) / double(nackIn)
	          << " per byte in); " << f.wire.retransmitted() << " bytes retransmitted and "
	          << f.wire.original() << " original in all" << std::endl;
	ASSERT_TRUE(heard) << "the flood was handled and the peer is still heard";
	// Retransmissions never outgrow what the connection sent; the margin is
	// the SRTP tag each copy carries besides the packet.
	EXPECT_LE(f.wire.retransmitted(), f.wire.original() + f.wire.original() / 20);
	EXPECT_EQ(f.heardFromNew(0x7F000000), param.newSsrcsHeardAfter);

	// The connection goes on: a frame arrives, one PLI raises one event.
	EXPECT_EQ(f.sendFrame().size(), 3u);
	ASSERT_EQ(f.c.keyframeEventsFromOnePli(f.video), 1u);

	f.c.remote.sendVideoRtcp(rtcpPli(peerSsrc, f.video));
	f.c.remove();
	std::this_thread::sleep_for(200ms);
	EXPECT_EQ(f.c.lateEvents(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Floods, HostilePeerFeedback, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HostileFeedback> &info) {
	                         return std::string(info.param.name);
                         });
