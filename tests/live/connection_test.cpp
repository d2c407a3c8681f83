// A connection against a real WebRTC peer (libdatachannel) over loopback:
// what the answer says, the events and their order, and what reaches the
// wire for video, audio, RTCP feedback and playback text.
#include "keyframe_interval.hpp"
#include "live_fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <regex>
#include <sstream>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

// Longer than the interval in which further key-frame requests are dropped.
constexpr auto keyframeSpacing = pravik::KeyframeInterval::minimum + 100ms;

// Splits at CR LF only, so a bare line feed stays inside a line, where the caller can find it. A
// trailing part without CR LF is kept as a last line; text ending in CR LF adds no empty line.
std::vector<std::string> sdpLines(const std::string &sdp) {
	std::vector<std::string> lines;
	size_t at = 0;
	while (at < sdp.size()) {
		const size_t end = sdp.find("\r\n", at);
		if (end == std::string::npos) {
			lines.push_back(sdp.substr(at)); // not CR LF ended: caught by the caller
			break;
		}
		lines.push_back(sdp.substr(at, end - at));
		at = end + 2;
	}
	return lines;
}

// The lines of each media section, the m= line first.
std::vector<std::vector<std::string>> sections(const std::string &sdp) {
	// Session-level lines before the first m= line are dropped, because there is no section to put
	// them in yet.
	std::vector<std::vector<std::string>> result;
	for (const auto &line : sdpLines(sdp)) {
		if (line.rfind("m=", 0) == 0)
			result.emplace_back();
		if (!result.empty())
			result.back().push_back(line);
	}
	return result;
}

// Prefix test: rfind at position 0 matches only at the start of the line.
bool has(const std::vector<std::string> &lines, const std::string &prefix) {
	return std::any_of(lines.begin(), lines.end(),
	                   [&](const std::string &l) { return l.rfind(prefix, 0) == 0; });
}

// Waits for the description event and returns its text. If the wait fails, the expectation is
// recorded and an empty string is returned, so later checks fail instead of hanging.
std::string answerOf(const HostLog &log) {
	EXPECT_TRUE(log.waitForCount(PRAVIK_RTC_EVENT_DESCRIPTION, 1));
	for (const auto &e : log.events())
		if (e.kind == PRAVIK_RTC_EVENT_DESCRIPTION)
			return e.a;
	return {};
}

// Checks one answered media section: send-only, a single payload type, the
// preview SSRC lines, only the allowed header extensions.
void expectAnsweredSection(const std::vector<std::string> &section, bool video) {
	// An m= line of exactly four fields (kind, port, protocol, format) carries one payload type.
	std::istringstream mline(section[0]);
	std::vector<std::string> fields{std::istream_iterator<std::string>(mline), {}};
	ASSERT_EQ(fields.size(), 4u) << section[0]; // m=kind port proto one-payload-type
	EXPECT_TRUE(has(section, "a=sendonly"));
	// The SSRC taken from the cname line is the one the msid line must name.
	const std::regex ssrcCname(R"(a=ssrc:(\d+) cname:pravik-preview)");
	std::smatch match;
	std::string ssrc;
	for (const auto &l : section)
		if (std::regex_match(l, match, ssrcCname))
			ssrc = match[1];
	ASSERT_FALSE(ssrc.empty());
	const std::string track = video ? "video" : "audio";
	EXPECT_TRUE(has(section, "a=ssrc:" + ssrc + " msid:pravik-preview " + track));
	EXPECT_TRUE(has(section, "a=msid:pravik-preview " + track));
	// Nothing of the offerer's own streams: Chromium refuses a second track id.
	EXPECT_EQ(std::count_if(section.begin(), section.end(),
	                        [](const std::string &l) { return l.rfind("a=msid:", 0) == 0; }),
	          1);
	EXPECT_FALSE(has(section, "a=ssrc-group:"));
	// Every extmap line must be the mid extension; in a video section, the colour-space extension
	// is also allowed.
	for (const auto &l : section) {
		if (l.rfind("a=extmap:", 0) != 0)
			continue;
		const bool mid = l.find(" urn:ietf:params:rtp-hdrext:sdes:mid") != std::string::npos;
		const bool colour = l.find(" " + std::string(colourSpaceUri)) != std::string::npos;
		EXPECT_TRUE(mid || (video && colour)) << l;
	}
}

} // namespace

// -- answering real browser offers ------------------------------------------

struct FixtureCase {
	// Name of the offer fixture, passed to fixtureOffer.
	const char *file;
	int32_t hdr;
	// When set, this payload type must appear in the answered video m= line.
	const char *videoPayloadType; // nullptr: create must fail with `error`
	const char *error;
};

class BrowserOffer : public ::testing::TestWithParam<FixtureCase> {};

// For each browser offer, the handle either comes back with an answer, or is null with exactly the
// expected error text.
TEST_P(BrowserOffer, IsAnsweredSendOnlyWithOneCodecPerSection) {
	const FixtureCase c = GetParam();
	HostLog log;
	const std::string offer = fixtureOffer(c.file);
	pravik_rtc_peer *handle =
	    pravik_rtc_create(offer.c_str(), c.hdr, 0, nullptr, 0, &log, HostLog::callback);
	if (!c.videoPayloadType) {
		EXPECT_EQ(handle, nullptr);
		EXPECT_STREQ(pravik_rtc_error(), c.error);
		return;
	}
	ASSERT_NE(handle, nullptr) << pravik_rtc_error();
	const std::string answer = answerOf(log);
	// The answer was copied out of the log, so the handle can go before the checks.
	pravik_rtc_delete(handle);

	// The answer must end in CR LF. Because sdpLines cuts only at CR LF, a '\n' found inside a
	// line is a line feed without its CR.
	ASSERT_GE(answer.size(), 2u);
	EXPECT_EQ(answer.substr(answer.size() - 2), "\r\n");
	for (const auto &line : sdpLines(answer)) {
		EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in: " << line;
	}

	// The application section is skipped. Exactly two media sections, one video and one audio,
	// must be left.
	int media = 0;
	for (const auto &section : sections(answer)) {
		if (section[0].rfind("m=application", 0) == 0)
			continue;
		const bool video = section[0].rfind("m=video", 0) == 0;
		expectAnsweredSection(section, video);
		if (video) {
			// The leading space keeps " 96" from matching inside a longer number such as 960 in
			// the port field.
			EXPECT_NE(section[0].find(std::string(" ") + c.videoPayloadType), std::string::npos);
		}
		++media;
	}
	EXPECT_EQ(media, 2);
}

// With HDR, Chromium offers are answered on 100 instead of 96. A video-only offer and a Firefox
// ESR offer asked for HDR fail with their own texts.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, BrowserOffer,
    ::testing::Values(
        FixtureCase{"chromium-video-audio-channel.sdp", 0, "96", nullptr},
        FixtureCase{"chromium-video-audio-channel.sdp", 1, "100", nullptr},
        FixtureCase{"chromium-audio-video-channel.sdp", 0, "96", nullptr},
        FixtureCase{"chromium-audio-video-channel.sdp", 1, "100", nullptr},
        FixtureCase{"chromium-video-only-channel.sdp", 0, nullptr, "codec-unavailable"},
        FixtureCase{"chromium-sendrecv-video-audio-channel.sdp", 0, "96", nullptr},
        FixtureCase{"chromium-sendrecv-video-audio-channel.sdp", 1, "100", nullptr},
        FixtureCase{"firefox-esr-video-audio-channel.sdp", 0, "120", nullptr},
        FixtureCase{"firefox-esr-audio-video-channel.sdp", 0, "120", nullptr},
        FixtureCase{"firefox-esr-video-audio-channel.sdp", 1, nullptr, "hdr-unavailable"}),
    [](const ::testing::TestParamInfo<FixtureCase> &info) {
	    // gtest names must be identifiers. Example: "chromium-video-only-channel.sdp" with hdr 0
	    // becomes "chromium_video_only_channel_sdp_sdr".
	    std::string name = std::string(info.param.file) + (info.param.hdr ? "_hdr" : "_sdr");
	    for (char &c : name)
		    if (!isalnum(static_cast<unsigned char>(c)))
			    c = '_';
	    return name;
    });

// -- events -------------------------------------------------------------------

TEST(Events, ArriveInOrderOnceEachAndNeverAfterDelete) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());

	const auto events = live.log.events();
	// Index of the first event of `kind`, also matching `a` when given. events.size() is returned
	// when there is none, so a missing event sorts last and fails the ordering checks below.
	auto first = [&](int32_t kind, const std::string &a = "") {
		for (size_t i = 0; i < events.size(); ++i)
			if (events[i].kind == kind && (a.empty() || events[i].a == a))
				return i;
		return events.size();
	};
	EXPECT_EQ(live.log.count(PRAVIK_RTC_EVENT_DESCRIPTION), 1u);
	EXPECT_EQ(live.log.count(PRAVIK_RTC_EVENT_PLAYBACK_OPEN), 1u);
	// The answer must reach the host before any local candidate does.
	EXPECT_LT(first(PRAVIK_RTC_EVENT_DESCRIPTION), first(PRAVIK_RTC_EVENT_CANDIDATE));
	EXPECT_LT(first(PRAVIK_RTC_EVENT_STATE, "connected"), first(PRAVIK_RTC_EVENT_PLAYBACK_OPEN));
	std::string candidateMid;
	for (const auto &e : events) {
		// A connection that comes up normally reports no state but "connected".
		if (e.kind == PRAVIK_RTC_EVENT_STATE) {
			EXPECT_EQ(e.a, "connected");
		}
		if (e.kind == PRAVIK_RTC_EVENT_CANDIDATE) {
			EXPECT_EQ(e.a.rfind("a=candidate:", 0), 0u) << e.a;
			EXPECT_EQ(e.a.find_first_of("\r\n"), std::string::npos);
			if (candidateMid.empty())
				candidateMid = e.b;
			EXPECT_EQ(e.b, candidateMid); // one bundle mid for every candidate
		}
		if (e.kind == PRAVIK_RTC_EVENT_PLAYBACK_OPEN || e.kind == PRAVIK_RTC_EVENT_DESCRIPTION) {
			EXPECT_EQ(e.b, "");
		}
	}
	// At least one candidate must have arrived, or the mid checks above proved nothing.
	EXPECT_FALSE(candidateMid.empty());

	// The peer goes on asking for key frames while the host deletes.
	const auto learnt = live.remote.firstVideoSsrc(live.handle);
	// The SSRC is learnt from a first frame on the wire, because the PLIs must name the video
	// track to raise events.
	ASSERT_TRUE(learnt);
	const uint32_t videoSsrc = *learnt;
	std::atomic<bool> stop{false};
	// Sends a PLI about every millisecond, so key-frame callbacks are in flight while the delete
	// runs.
	std::thread plis([&] {
		while (!stop) {
			try {
				live.remote.sendVideoRtcp(rtcpPli(1, videoSsrc));
			} catch (const std::exception &) {
				return; // the connection went away under the delete
			}
			std::this_thread::sleep_for(1ms);
		}
	});
	// At least one key-frame event shows the PLIs reach the host before it deletes.
	ASSERT_TRUE(live.log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, 1));
	pravik_rtc_delete(live.handle);
	live.handle = nullptr;
	// Count at delete. Neither 500 ms of further PLIs nor the remote's close may add an event.
	const size_t afterDelete = live.log.events().size();
	std::this_thread::sleep_for(500ms);
	stop = true;
	plis.join();
	// The remote's close would raise a state event if any callback were still attached.
	live.remote.pc().close();
	std::this_thread::sleep_for(200ms);
	EXPECT_EQ(live.log.events().size(), afterDelete);
}

// -- the end of a connection --------------------------------------------------

std::vector<std::string> statesOf(const std::vector<HostEvent> &events) {
	// The text of each state event, in arrival order.
	std::vector<std::string> states;
	for (const auto &e : events)
		if (e.kind == PRAVIK_RTC_EVENT_STATE)
			states.push_back(e.a);
	return states;
}

// However the peer goes, the host hears of it once, as "failed"; once the
// host has deleted, nothing. The cases run side by side: a vanished peer is
// noticed only when the ICE agent's consent to send expires (30 s).
TEST(End, APeerGoneIsOneFailedAndNothingFollowsDelete) {
	enum class Ending { Closes, Vanishes, ClosesAndHostDeletes, ClosesAndHostDeletesLater };
	struct Case {
		const char *name;
		Ending ending;
		// Without a channel libdatachannel's close says nothing on the wire
		// (no SCTP, and its DTLS stops without a close_notify that arrives):
		// the host hears of it when consent expires, like a vanished peer.
		bool application;
	};
	const Case cases[] = {
	    {"the peer closes", Ending::Closes, true},
	    {"the peer closes, no playback channel", Ending::Closes, false},
	    {"the peer vanishes", Ending::Vanishes, true},
	    {"the host deletes as the peer closes", Ending::ClosesAndHostDeletes, true},
	    {"the host deletes while the close arrives", Ending::ClosesAndHostDeletesLater, true},
	};
	struct Run {
		std::unique_ptr<Live> live;
		std::chrono::steady_clock::time_point ended;
		size_t eventsAtDelete = 0;
	};
	std::vector<Run> runs;
	// All connections come up first and end together, so their waits for consent expiry overlap
	// instead of adding up.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		OfferShape shape;
		shape.application = c.application;
		runs.push_back({std::make_unique<Live>(shape), {}, 0});
		// The playback channel is waited for only when the offer has an application section.
		ASSERT_TRUE(runs.back().live->connect(c.application)) << pravik_rtc_error();
	}
	for (size_t i = 0; i < runs.size(); ++i) {
		Live &live = *runs[i].live;
		runs[i].ended = std::chrono::steady_clock::now();
		if (cases[i].ending == Ending::Vanishes) {
			// Cutting the relay stops traffic both ways without a close, so only consent expiry
			// can end this one.
			live.remote.relay().cut();
			continue;
		}
		live.remote.pc().close();
		// A 2 ms head start lets the close begin arriving before the delete.
		if (cases[i].ending == Ending::ClosesAndHostDeletesLater)
			std::this_thread::sleep_for(2ms);
		// Both delete cases record the event count at delete; the last loop compares against it.
		if (cases[i].ending != Ending::Closes) {
			pravik_rtc_delete(live.handle);
			live.handle = nullptr;
			runs[i].eventsAtDelete = live.log.events().size();
		}
	}
	for (size_t i = 0; i < runs.size(); ++i) {
		SCOPED_TRACE(cases[i].name);
		Live &live = *runs[i].live;
		// A deleted connection must report nothing more, so there is nothing to wait for here.
		if (!live.handle)
			continue;
		// A second state event means something came after "connected". The longer timeout leaves
		// room for consent expiry.
		const bool failed = live.log.waitFor(
		    [](const std::vector<HostEvent> &events) { return statesOf(events).size() > 1; },
		    3 * eventTimeout);
		EXPECT_TRUE(failed);
		const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
		    std::chrono::steady_clock::now() - runs[i].ended);
		std::printf("[ ended    ] %s: \"failed\" after %lld ms\n", cases[i].name,
		            static_cast<long long>(took.count()));
	}
	// Wait a further second so that a duplicate "failed", or an event after delete, has time to
	// arrive.
	std::this_thread::sleep_for(1s); // room for a second report, or one after delete
	for (size_t i = 0; i < runs.size(); ++i) {
		SCOPED_TRACE(cases[i].name);
		Live &live = *runs[i].live;
		if (!live.handle) {
			EXPECT_EQ(live.log.events().size(), runs[i].eventsAtDelete);
			continue;
		}
		// Exactly one report of the end, whichever way the peer went.
		EXPECT_EQ(statesOf(live.log.events()), (std::vector<std::string>{"connected", "failed"}));
		// Sending on goes on succeeding, and sends nothing.
		EXPECT_EQ(pravik_rtc_send(live.handle, 1, "x", 1, 0), 0);
		// The handle stays usable after "failed": sends succeed and put nothing on the wire.
		EXPECT_EQ(pravik_rtc_playback(live.handle, "x"), 0);
	}
}

// -- video on the wire --------------------------------------------------------

class VideoWire : public ::testing::TestWithParam<int32_t> {};

TEST_P(VideoWire, FramesBecomeDescribedSlicesWithOneTimestamp) {
	const int32_t hdr = GetParam();
	OfferShape shape;
	shape.midExtId = 3;
	// Because id 15 needs the two-byte form, the packetizer writes the whole block that way, the
	// mid included.
	shape.colourSpaceExtId = 15; // beyond the one-byte form
	Live live(shape, hdr);
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());

	// Sizes straddle the 1100-byte piece limit: 1101 bytes become two pieces, 5000 become five,
	// and the empty frame becomes none, so sequence numbers must still run on across it.
	const std::vector<int> sizes = {1, 1100, 1101, 2500, 0, 5000};
	const uint32_t start = live.peer().videoConfig->startTimestamp;
	size_t expected = 0;
	for (size_t i = 0; i < sizes.size(); ++i) {
		std::vector<uint8_t> frame(sizes[i]);
		// Distinct byte runs per frame; the first byte is then overwritten for VP9.
		std::iota(frame.begin(), frame.end(), uint8_t(i * 7));
		if (!frame.empty())
			frame[0] = i % 2 ? 0x96 : 0x92; // VP9: inter / key
		// Timestamps passed are offsets; on the wire they appear added to the track's start
		// timestamp.
		ASSERT_EQ(pravik_rtc_send(live.handle, 1, frame.data(), sizes[i], uint32_t(i * 3000)), 0);
		expected += sliceCount(size_t(sizes[i]));
	}
	ASSERT_TRUE(
	    live.remote.waitForVideo([&](const auto &p) { return rtpOnly(p).size() >= expected; }));
	const auto packets = rtpOnly(live.remote.videoPackets());
	ASSERT_EQ(packets.size(), expected);

	// The colour-space element expected in each mode, identical on every piece.
	const std::vector<uint8_t> colour =
	    hdr ? std::vector<uint8_t>{0x09, 0x10, 0x09, 0x10} : std::vector<uint8_t>{1, 0x0D, 1, 0x10};
	size_t at = 0;
	for (size_t i = 0; i < sizes.size(); ++i) {
		const size_t count = sliceCount(size_t(sizes[i]));
		for (size_t k = 0; k < count; ++k, ++at) {
			const RtpPacket &p = packets[at];
			SCOPED_TRACE("frame " + std::to_string(i) + " piece " + std::to_string(k));
			EXPECT_EQ(p.payloadType, hdr ? 100 : 96);
			EXPECT_EQ(p.timestamp, start + uint32_t(i * 3000));
			// Only a frame's last piece carries the marker.
			EXPECT_EQ(p.marker, k + 1 == count);
			if (at > 0) {
				// Sequence numbers are consecutive across frames.
				EXPECT_EQ(p.sequence, uint16_t(packets[at - 1].sequence + 1));
			}
			// Both elements sit in the two-byte form, because the colour-space id 15 is past the
			// one-byte limit of 14.
			EXPECT_TRUE(p.twoByteExtensions());
			EXPECT_EQ(p.extension(3), Bytes{'0'}); // mid "0"
			EXPECT_EQ(p.extension(15), colour);
			const uint8_t d0 = p.payload.at(0);
			if (!hdr) {
				// VP8 descriptor: 0x90 sets X and S on the first piece; later pieces carry 0x80, X
				// only.
				EXPECT_EQ(d0, k == 0 ? 0x90 : 0x80);
			} else {
				// VP9: B (0x08) on the first piece, E (0x04) on the last. A one-piece frame
				// carries both, 0x0C.
				EXPECT_EQ(d0 & 0x0C, (k == 0 ? 0x08 : 0) | (k + 1 == count ? 0x04 : 0));
			}
			EXPECT_LE(p.payload.size(), maxRtpPayload);
		}
	}
}

// Each VP9 case runs once with SDR (0) and once with HDR (1).
INSTANTIATE_TEST_SUITE_P(SdrAndHdr, VideoWire, ::testing::Values(0, 1));

TEST(AudioWire, OneOpusPacketPerRtpPacketAfterASenderReport) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	const uint32_t start = live.peer().audioConfig->startTimestamp;
	const std::vector<std::vector<uint8_t>> units = {
	    {0xFC, 1, 2, 3}, {}, std::vector<uint8_t>(400, 9)};
	for (size_t i = 0; i < units.size(); ++i) {
		// An empty unit is passed as a null pointer with size 0.
		ASSERT_EQ(pravik_rtc_send(live.handle, 0, units[i].empty() ? nullptr : units[i].data(),
		                          int(units[i].size()), uint32_t(i * 960)),
		          0);
	}
	ASSERT_TRUE(live.remote.waitForAudio([](const auto &p) { return rtpOnly(p).size() >= 3; }));

	const auto raw = live.remote.audioPackets();
	// The first audio datagram must be a sender report carrying the preview cname.
	ASSERT_TRUE(isRtcp(raw.at(0))) << "a sender report comes before the first packet";
	EXPECT_EQ(senderReportCname(raw[0]), "pravik-preview");
	const auto packets = rtpOnly(raw);
	ASSERT_EQ(packets.size(), 3u);
	for (size_t i = 0; i < units.size(); ++i) {
		EXPECT_EQ(packets[i].payloadType, 111);
		// Each Opus unit is a whole frame, so every packet is marked.
		EXPECT_TRUE(packets[i].marker);
		EXPECT_EQ(packets[i].timestamp, start + uint32_t(i * 960));
		EXPECT_EQ(packets[i].payload, units[i]);
		EXPECT_FALSE(packets[i].extension(2)) << "audio carries no colour space";
	}
}

// 0xFFFFFFFF is −1 modulo 2^32, so start + 0xFFFFFFFF is start − 1. The same timestamp may also
// repeat.
TEST(VideoWire, SenderReportLeadsAndTimestampsWrap) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	const uint32_t start = live.peer().videoConfig->startTimestamp;
	const uint8_t byte = 0x42;
	for (uint32_t ts : {0u, 0xFFFFFFFFu, 0xFFFFFFFFu}) {
		// Any non-zero `video` selects the video track.
		ASSERT_EQ(pravik_rtc_send(live.handle, 2, &byte, 1, ts), 0); // any non-zero is video
	}
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 3; }));
	const auto raw = live.remote.videoPackets();
	ASSERT_TRUE(isRtcp(raw.at(0)));
	EXPECT_EQ(senderReportCname(raw[0]), "pravik-preview");
	const auto packets = rtpOnly(raw);
	EXPECT_EQ(packets[0].timestamp, start);
	EXPECT_EQ(packets[1].timestamp, start - 1);
	EXPECT_EQ(packets[2].timestamp, start - 1);
	// Nothing was sent on audio, so it sees nothing, not even a sender report.
	EXPECT_TRUE(live.remote.audioPackets().empty());
}

// -- RTCP feedback ------------------------------------------------------------

// Drops the second RTP datagram over 1,000 bytes on its way to the peer;
// `large` counts those the library sent.
void loseSecondLargeRtp(Live &live, std::atomic<int> &large) {
	// Counts non-RTCP datagrams over 1,000 bytes and drops the second. A 3000-byte frame is cut
	// into 1100, 1100 and 800 bytes, so the middle slice is lost.
	live.remote.relay().setDropRule([&large](const std::vector<uint8_t> &datagram) {
		return datagram.size() > 1000 && !isRtcp(datagram) && ++large == 2;
	});
}

TEST(Feedback, NackBringsALostPacketBackByteForByte) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	// Lose the middle slice of the frame on its way to the peer.
	std::atomic<int> large{0};
	loseSecondLargeRtp(live, large);
	std::vector<uint8_t> frame(3000);
	std::iota(frame.begin(), frame.end(), uint8_t(0));
	ASSERT_EQ(pravik_rtc_send(live.handle, 1, frame.data(), int(frame.size()), 90), 0);
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 2; }));
	auto packets = rtpOnly(live.remote.videoPackets());
	ASSERT_EQ(packets.size(), 2u);
	// Only two packets arrived, and the second is two numbers past the first, so the missing
	// number lies between them.
	const uint16_t lost = uint16_t(packets[0].sequence + 1);
	ASSERT_EQ(packets[1].sequence, uint16_t(lost + 1));

	live.remote.sendVideoRtcp(rtcpNack(1, packets[0].ssrc, lost));
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 3; }));
	packets = rtpOnly(live.remote.videoPackets());
	ASSERT_EQ(packets.size(), 3u);
	const RtpPacket &resent = packets[2];
	EXPECT_EQ(resent.sequence, lost);
	// The copy must match the lost packet: same timestamp, no marker, same header elements.
	EXPECT_EQ(resent.timestamp, packets[0].timestamp);
	EXPECT_FALSE(resent.marker);
	EXPECT_EQ(resent.elements, packets[0].elements);
	// Descriptor of a non-first VP8 piece (X, then I) with the frame's picture id copied from
	// packet 0, followed by frame bytes from maxSlice to 2 * maxSlice.
	std::vector<uint8_t> piece = {0x80, 0x80, packets[0].payload[2], packets[0].payload[3]};
	piece.insert(piece.end(), frame.begin() + maxSlice, frame.begin() + 2 * maxSlice);
	EXPECT_EQ(resent.payload, piece);
}

TEST(Feedback, KeyFrameRequestsRaiseOneEventPerCompound) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	const uint8_t byte = 0;
	// One byte on each track puts both SSRCs on the wire to be read back.
	ASSERT_EQ(pravik_rtc_send(live.handle, 1, &byte, 1, 0), 0);
	ASSERT_EQ(pravik_rtc_send(live.handle, 0, &byte, 1, 0), 0);
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }));
	ASSERT_TRUE(live.remote.waitForAudio([](const auto &p) { return !rtpOnly(p).empty(); }));
	const uint32_t video = rtpOnly(live.remote.videoPackets())[0].ssrc;
	const uint32_t audio = rtpOnly(live.remote.audioPackets())[0].ssrc;

	// Each step comes once the interval since the last event is over; a final
	// PLI, after the step's own interval, closes it so that the count is read
	// only once everything before it was handled.
	struct Step {
		const char *what;
		rtc::binary rtcp;
		bool toAudio;
		size_t events; // key-frame events this step adds, the closing PLI excluded
	};
	// Two PLIs in one compound still count once. A repeat of the same FIR counts nothing, and
	// neither does a request for the audio SSRC.
	const std::vector<Step> steps = {
	    {"PLI", rtcpPli(1, video), false, 1},
	    {"two PLIs in one compound", concat({rtcpPli(1, video), rtcpPli(1, video)}), false, 1},
	    {"type 196", concat({rtcpReceiverReport(1, video), rtcpType196(1)}), false, 1},
	    {"PLI and type 196", concat({rtcpPli(1, video), rtcpType196(1)}), false, 1},
	    {"FIR", concat({rtcpReceiverReport(1, video), rtcpFir(1, video)}), false, 1},
	    {"the same FIR again", concat({rtcpReceiverReport(1, video), rtcpFir(1, video)}), false, 0},
	    {"FIR for the audio SSRC", concat({rtcpReceiverReport(1, video), rtcpFir(1, audio)}), false,
	     0},
	    {"PLI on audio", rtcpPli(1, audio), true, 0},
	};
	size_t expected = 0;
	for (const auto &step : steps) {
		SCOPED_TRACE(step.what);
		// Sleep past the key-frame interval since the last event, so this step's request is not
		// dropped as too soon.
		std::this_thread::sleep_for(keyframeSpacing);
		if (step.toAudio)
			live.remote.sendAudioRtcp(step.rtcp);
		else
			live.remote.sendVideoRtcp(step.rtcp);
		expected += step.events;
		ASSERT_TRUE(live.log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, expected));
		// If this step raised a stray late event, the closing PLI would fall inside its interval,
		// be dropped, and the wait below would fail.
		std::this_thread::sleep_for(keyframeSpacing); // a wrong event would drop the closing PLI
		live.remote.sendVideoRtcp(rtcpPli(1, video));
		expected += 1;
		ASSERT_TRUE(live.log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, expected));
		std::this_thread::sleep_for(100ms); // let a wrong extra event show itself
		EXPECT_EQ(live.log.count(PRAVIK_RTC_EVENT_KEYFRAME), expected);
	}
	for (const auto &e : live.log.events())
		if (e.kind == PRAVIK_RTC_EVENT_KEYFRAME) {
			// Key-frame events carry no text in either field.
			EXPECT_TRUE(e.a.empty() && e.b.empty());
		}
}

// Firefox and aiortc send their feedback from the SSRC they announce in their
// receive-only sections, which names the video track a second time.
constexpr uint32_t announcedSsrc = 0x5EED0000;

// An offer whose receive-only sections announce announcedSsrc, so that feedback sent from it names
// the video track a second time.
OfferShape announcing() {
	OfferShape shape;
	shape.announcedSsrc = announcedSsrc;
	return shape;
}

// Connects and sends a first one-byte frame; `video` is its SSRC on the wire.
void connectAndLearnVideoSsrc(Live &live, uint32_t &video) {
	// These ASSERTs leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	const auto ssrc = live.remote.firstVideoSsrc(live.handle);
	ASSERT_TRUE(ssrc);
	video = *ssrc;
}

TEST(Feedback, NackFromAnAnnouncedSsrcBringsOneRetransmission) {
	Live live(announcing());
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	std::atomic<int> large{0};
	loseSecondLargeRtp(live, large);
	std::vector<uint8_t> frame(3000, 7);
	ASSERT_EQ(pravik_rtc_send(live.handle, 1, frame.data(), int(frame.size()), 90), 0);
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 2; }));
	const auto packets = rtpOnly(live.remote.videoPackets());
	const uint16_t lost = uint16_t(packets[0].sequence + 1);

	live.remote.sendVideoRtcp(rtcpNack(announcedSsrc, packets[0].ssrc, lost));
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 3; }));
	// A second handling of the NACK would add a fourth packet within this time.
	std::this_thread::sleep_for(200ms); // let a second retransmission show itself
	const auto after = rtpOnly(live.remote.videoPackets());
	ASSERT_EQ(after.size(), 3u);
	EXPECT_EQ(after[2].sequence, lost);
	// Counted on the wire: the peer's SRTP would drop a second copy as a replay.
	EXPECT_EQ(large, 3) << "the first slice, the lost one and its one retransmission";
}

// Each packet sent from the announced SSRC must raise exactly one event, even when the packet is
// delivered to the track twice.
TEST(Feedback, KeyFrameRequestsFromAnAnnouncedSsrcRaiseOneEventEach) {
	Live live(announcing());
	uint32_t video = 0;
	ASSERT_NO_FATAL_FAILURE(connectAndLearnVideoSsrc(live, video));

	// Each packet raises one event; the next goes once its interval is over.
	struct Step {
		const char *what;
		std::vector<rtc::binary> packets; // each sent on its own
	};
	const std::vector<Step> steps = {
	    {"PLI", {rtcpPli(announcedSsrc, video)}},
	    {"RR, SDES and PLI",
	     {concat({rtcpReceiverReport(announcedSsrc, video), rtcpSdes(announcedSsrc, "remote-peer"),
	              rtcpPli(announcedSsrc, video)})}},
	    {"the same PLI twice", {rtcpPli(announcedSsrc, video), rtcpPli(announcedSsrc, video)}},
	};
	size_t expected = 0;
	for (const auto &step : steps) {
		SCOPED_TRACE(step.what);
		for (const auto &packet : step.packets) {
			live.remote.sendVideoRtcp(packet);
			// Each packet waits for its own event, and then past the interval, so the next one is
			// not dropped as too soon.
			ASSERT_TRUE(live.log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, ++expected));
			std::this_thread::sleep_for(keyframeSpacing); // let a wrong extra event show itself
			EXPECT_EQ(live.log.count(PRAVIK_RTC_EVENT_KEYFRAME), expected);
		}
	}
}

// -- hostile RTCP -------------------------------------------------------------

namespace {

struct HostileCase {
	const char *name;
	std::function<rtc::binary(uint32_t video)> compound;
};

// Each compound breaks one of the length rules of isReadableRtcp. The whole compound is dropped,
// including the well-formed receiver reports around the bad packet.
const HostileCase hostileCases[] = {
    // What aiortc sent: a NACK of length 0 between two receiver reports.
    {"NackOfLength0",
     [](uint32_t video) {
	     // A length field of 0 makes a 4-byte packet, while a generic NACK (count 1) needs 16
	     // bytes: two SSRCs and one entry.
	     return concat({rtcpRaw(0x80, 201, 1, {video}), rtcpRaw(0x81, 205, 0, {}),
	                    rtcpRaw(0x80, 201, 2, {video, 0})});
     }},
    {"NackOfLength1",
     [](uint32_t video) {
	     // Length 1 gives 8 bytes, still short of the 16 a generic NACK needs.
	     return concat({rtcpRaw(0x80, 201, 1, {video}), rtcpRaw(0x81, 205, 1, {announcedSsrc}),
	                    rtcpRaw(0x80, 201, 1, {video})});
     }},
    {"HeaderOnlyPli",
     [](uint32_t video) {
	     // Four bytes of payload-specific feedback, where 12 are needed for the two SSRCs.
	     return concat({rtcpReceiverReport(announcedSsrc, video), rtcpRaw(0x81, 206, 0, {})});
     }},
    {"LastPacketRunsPastTheEnd",
     [](uint32_t video) {
	     // A length field of 3 claims 16 bytes, but only 12 follow, so the packet does not fit the
	     // compound.
	     return concat({rtcpReceiverReport(announcedSsrc, video),
	                    rtcpRaw(0x81, 206, 3, {announcedSsrc, video})});
     }},
    {"SenderReportClaims31BlocksIn28Bytes",
     [](uint32_t video) {
	     // Count 31 needs 28 + 24 × 31 = 772 bytes; the length field 6 gives 28.
	     return rtcpRaw(0x9F, 200, 6, {video, 0, 0, 0, 0, 0});
     }},
    {"ReceiverReportClaims31BlocksIn8Bytes",
     [](uint32_t video) { return rtcpRaw(0x9F, 201, 1, {video}); }},
    {"SdesItemsOverrunTheirChunk",
     [](uint32_t video) {
	     // Each item fits on its own; the second runs past the packet.
	     return concat({rtcpReceiverReport(announcedSsrc, video),
	                    rtcpRaw(0x81, 202, 3, {announcedSsrc, 0x01046162, 0x63640104})});
     }},
    {"SdesChunkOver1KiB",
     [](uint32_t video) {
	     // A chunk past 1 KiB is refused even when its items are otherwise well formed.
	     return concat({rtcpReceiverReport(announcedSsrc, video), oversizedSdes(announcedSsrc)});
     }},
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const HostileCase &c, std::ostream *out) {
	*out << c.name;
}

} // namespace

class HostileRtcp : public ::testing::TestWithParam<HostileCase> {};

// The compound comes over the peer's SRTCP once connected, as from a peer that
// completed DTLS. Under the sanitizers any read past it fails the test.
TEST_P(HostileRtcp, IsDroppedAndTheConnectionGoesOn) {
	// After the hostile compound, a PLI must still raise exactly one event, and a frame must still
	// reach the peer.
	Live live(announcing());
	uint32_t video = 0;
	ASSERT_NO_FATAL_FAILURE(connectAndLearnVideoSsrc(live, video));

	live.remote.sendVideoRtcp(GetParam().compound(video));
	// Past the interval a wrong event would start, so the PLI counts on its own.
	std::this_thread::sleep_for(keyframeSpacing);
	live.remote.sendVideoRtcp(rtcpPli(announcedSsrc, video));
	ASSERT_TRUE(live.log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, 1));
	std::this_thread::sleep_for(200ms); // let a wrong extra event show itself
	EXPECT_EQ(live.log.count(PRAVIK_RTC_EVENT_KEYFRAME), 1u);

	const uint8_t byte = 0;
	ASSERT_EQ(pravik_rtc_send(live.handle, 1, &byte, 1, 3000), 0);
	// Two packets: the first frame sent by connectAndLearnVideoSsrc, plus this one.
	EXPECT_TRUE(live.remote.waitForVideo([](const auto &p) { return rtpOnly(p).size() >= 2; }));
}

INSTANTIATE_TEST_SUITE_P(Compounds, HostileRtcp, ::testing::ValuesIn(hostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
	                         return std::string(info.param.name);
                         });

// -- playback channel ---------------------------------------------------------

TEST(Playback, TextReachesThePeerAsStringMessages) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(live.connect());
	ASSERT_EQ(pravik_rtc_playback(live.handle, "{\"frame\":1}"), 0);
	ASSERT_EQ(pravik_rtc_playback(live.handle, ""), 0);
	// UTF-8 bytes pass through unchanged.
	ASSERT_EQ(pravik_rtc_playback(live.handle, "caf\xC3\xA9"), 0);
	ASSERT_TRUE(live.remote.waitForPlayback(3));
	const auto messages = live.remote.playbackMessages();
	ASSERT_EQ(messages.size(), 3u);
	EXPECT_EQ(std::get<std::string>(messages[0]), "{\"frame\":1}");
	EXPECT_EQ(std::get<std::string>(messages[1]), "");
	EXPECT_EQ(std::get<std::string>(messages[2]), "caf\xC3\xA9");

	// On an open channel the text is read, so null fails with -1. Compare the closed channel
	// below, which returns 0 without reading.
	EXPECT_EQ(pravik_rtc_playback(live.handle, nullptr), -1); // open channel: the text is read
	EXPECT_NE(std::string(pravik_rtc_error()), "");

	const size_t before = live.log.events().size();
	// Text or binary from the peer raises no host event, and sending continues to work.
	live.remote.sendPlaybackText("from the peer");
	live.remote.sendPlaybackBinary(rtc::binary(3, std::byte{1}));
	ASSERT_EQ(pravik_rtc_playback(live.handle, "still works"), 0);
	ASSERT_TRUE(live.remote.waitForPlayback(4));
	EXPECT_EQ(live.log.events().size(), before);
}

TEST(Playback, WithoutApplicationSectionNeverOpensAndDrops) {
	OfferShape shape;
	shape.application = false;
	Live live(shape);
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	// Without an application section there is no channel to wait for.
	ASSERT_TRUE(live.connect(/*waitForPlayback=*/false));
	// The channel never opens, so the text is dropped unread and the call succeeds.
	EXPECT_EQ(pravik_rtc_playback(live.handle, nullptr), 0); // not open: not read
	std::this_thread::sleep_for(200ms);
	EXPECT_EQ(live.log.count(PRAVIK_RTC_EVENT_PLAYBACK_OPEN), 0u);
}

// -- several sections of one kind ---------------------------------------------

TEST(Sections, TheLastVideoSectionCarriesTheMedia) {
	// With two video sections, the first is answered with port 0 and the second with port 9 and
	// the media.
	OfferShape shape;
	shape.videoSections = 2;
	Live live(shape);
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	const auto answered = sections(answerOf(live.log));
	ASSERT_GE(answered.size(), 3u);
	EXPECT_EQ(answered[0][0].rfind("m=video 0 ", 0), 0u) << answered[0][0];
	EXPECT_EQ(answered[1][0].rfind("m=video 9 ", 0), 0u) << answered[1][0];
	expectAnsweredSection(answered[1], true);

	ASSERT_TRUE(live.connect());
	const uint8_t byte = 1;
	ASSERT_EQ(pravik_rtc_send(live.handle, 1, &byte, 1, 0), 0);
	// Section index 1 receives the frame; section 0 receives no RTP.
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }, 1));
	EXPECT_TRUE(rtpOnly(live.remote.videoPackets(0)).empty());
}

// -- failures -----------------------------------------------------------------

struct FailureCase {
	const char *what;
	std::function<std::string()> offer; // empty optional => null offer
	int32_t hdr;
	std::vector<pravik_rtc_ice_server> servers;
	std::string error; // empty: any non-empty text
};

TEST(Create, FailuresReturnNullWithTheirTextAndRaiseNoEvent) {
	// Turns an edit of the default offer shape into an offer factory, so that each case varies one
	// property.
	auto shaped = [](auto change) {
		return [change] {
			OfferShape shape;
			change(shape);
			return RemotePeer(shape).offer();
		};
	};
	// Removes every fingerprint line, leaving DTLS with nothing to verify against.
	auto withoutFingerprint = [] {
		std::string offer = RemotePeer().offer();
		return std::regex_replace(offer, std::regex("a=fingerprint:[^\r]*\r\n"), "");
	};
	const std::vector<FailureCase> cases = {
	    {"null offer", nullptr, 0, {}, ""},
	    {"unparsable offer", [] { return std::string("this is not sdp"); }, 0, {}, ""},
	    {"bad ICE URL",
	     [] { return RemotePeer().offer(); },
	     0,
	     {{"http://example", nullptr, nullptr}},
	     ""},
	    {"null ICE URL", [] { return RemotePeer().offer(); }, 0, {{nullptr, nullptr, nullptr}}, ""},
	    {"video only", shaped([](OfferShape &s) { s.audio = false; }), 0, {}, "codec-unavailable"},
	    {"no media",
	     shaped([](OfferShape &s) {
		     s.audio = false;
		     s.videoSections = 0;
	     }),
	     0,
	     {},
	     "codec-unavailable"},
	    {"no fingerprint", withoutFingerprint, 0, {}, ""},
	    {"HDR without VP9 profile 2",
	     [] { return fixtureOffer("firefox-esr-video-audio-channel.sdp"); },
	     1,
	     {},
	     "hdr-unavailable"},
	    {"HDR without colour space",
	     shaped([](OfferShape &s) { s.colourSpaceExtId = 0; }),
	     1,
	     {},
	     "hdr-unavailable"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		HostLog log;
		// An empty factory stands for a null offer pointer.
		const std::string offer = c.offer ? c.offer() : std::string();
		pravik_rtc_peer *handle =
		    pravik_rtc_create(c.offer ? offer.c_str() : nullptr, c.hdr, 0, c.servers.data(),
		                      int32_t(c.servers.size()), &log, HostLog::callback);
		EXPECT_EQ(handle, nullptr);
		const std::string error = pravik_rtc_error();
		if (c.error.empty()) {
			EXPECT_NE(error, "");
		} else {
			EXPECT_EQ(error, c.error);
		}
		// The 100 ms wait lets a late event from the failed build show itself.
		std::this_thread::sleep_for(100ms);
		EXPECT_TRUE(log.events().empty());
		// The handle is null here, so this delete does nothing.
		pravik_rtc_delete(handle);
	}
}

TEST(Create, IceServerEntriesAndRelayOnly) {
	RemotePeer remote;
	HostLog log;
	// Credentials from the entry replace those of the URL; nothing is contacted
	// until gathering, and relay-only with no relay gathers nothing.
	const pravik_rtc_ice_server servers[] = {
	    {"stun:127.0.0.1:3478", nullptr, nullptr},
	    {"turn:user:pass@127.0.0.1:3478?transport=udp", "other", ""},
	};
	pravik_rtc_peer *handle =
	    pravik_rtc_create(remote.offer().c_str(), 0, 1, servers, 2, &log, HostLog::callback);
	ASSERT_NE(handle, nullptr) << pravik_rtc_error();
	EXPECT_TRUE(log.waitForCount(PRAVIK_RTC_EVENT_DESCRIPTION, 1));
	std::this_thread::sleep_for(500ms);
	for (const auto &e : log.events())
		if (e.kind == PRAVIK_RTC_EVENT_CANDIDATE) {
			// Relay-only: each candidate gathered must be a relay candidate. With no relay
			// answering there may be none, and the loop then checks nothing.
			EXPECT_NE(e.a.find(" typ relay"), std::string::npos) << e.a;
		}
	pravik_rtc_delete(handle);

	// A negative count reads no entry, even through a null pointer.
	HostLog other;
	// servers is null and the count is −3, and creation still succeeds.
	handle =
	    pravik_rtc_create(remote.offer().c_str(), 0, 0, nullptr, -3, &other, HostLog::callback);
	EXPECT_NE(handle, nullptr) << pravik_rtc_error();
	pravik_rtc_delete(handle);
}

// -- candidates and sending before and after the connection -------------------

TEST(Candidate, PrefixFormsAndBadInput) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	const std::string value = "1 1 UDP 2122317823 127.0.0.1 40000 typ host";
	// Four forms are accepted: with "a=candidate:", with "candidate:", bare, and with a lone "a=".
	for (const std::string prefix : {"a=candidate:", "candidate:", "", "a="}) {
		EXPECT_EQ(pravik_rtc_candidate(live.handle, (prefix + value).c_str(), "0"), 0)
		    << prefix << ": " << pravik_rtc_error();
	}
	// An empty mid is accepted as well.
	EXPECT_EQ(pravik_rtc_candidate(live.handle,
	                               "candidate:1 1 UDP 2122317823 127.0.0.1 40001 typ host", ""),
	          0)
	    << pravik_rtc_error();

	// The port and type are missing, and the error text is libdatachannel's own.
	EXPECT_EQ(pravik_rtc_candidate(live.handle, "candidate:1 1 UDP 1 127.0.0.1", "0"), -1);
	EXPECT_STREQ(pravik_rtc_error(), "Invalid candidate format");
	// "type" in place of "typ" is refused with the same text.
	EXPECT_EQ(pravik_rtc_candidate(live.handle, "1 1 UDP 1 127.0.0.1 40000 type host", "0"), -1);
	EXPECT_STREQ(pravik_rtc_error(), "Invalid candidate format");
	// A null candidate fails with a different text.
	EXPECT_EQ(pravik_rtc_candidate(live.handle, nullptr, "0"), -1);
	EXPECT_STRNE(pravik_rtc_error(), "Invalid candidate format");
	EXPECT_EQ(pravik_rtc_candidate(live.handle, ("candidate:" + value).c_str(), nullptr), -1);
	// An empty candidate succeeds.
	EXPECT_EQ(pravik_rtc_candidate(live.handle, "", "0"), 0);

	// The connection still comes up with the real candidates afterwards.
	EXPECT_TRUE(live.connect());
}

TEST(Send, BeforeTheConnectionDropsAndBadSizesFailWithoutHarm) {
	Live live;
	ASSERT_NE(live.handle, nullptr) << pravik_rtc_error();
	// Before connecting, the video track is not open: the frame is dropped and the timestamp in
	// its configuration stays untouched.
	const uint32_t before = live.peer().videoConfig->timestamp;
	const uint8_t byte = 7;
	EXPECT_EQ(pravik_rtc_send(live.handle, 1, &byte, 1, 12345), 0);
	EXPECT_EQ(live.peer().videoConfig->timestamp, before) << "a dropped frame writes nothing";
	// The channel is not open yet, so even null text returns 0.
	EXPECT_EQ(pravik_rtc_playback(live.handle, nullptr), 0);

	ASSERT_TRUE(live.connect());
	// Negative sizes fail with -1 before the data pointer is read.
	EXPECT_EQ(pravik_rtc_send(live.handle, 1, nullptr, -1, 1), -1); // data is never read
	EXPECT_NE(std::string(pravik_rtc_error()), "");
	EXPECT_EQ(pravik_rtc_send(live.handle, 0, nullptr, INT32_MIN, 1), -1);
	// An empty frame succeeds and makes no packet.
	EXPECT_EQ(pravik_rtc_send(live.handle, 1, nullptr, 0, 5), 0); // empty frame: no packet
	EXPECT_EQ(pravik_rtc_send(live.handle, 1, &byte, 1, 900), 0);
	ASSERT_TRUE(live.remote.waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }));
	const auto packets = rtpOnly(live.remote.videoPackets());
	ASSERT_EQ(packets.size(), 1u);
	// Exactly one packet, with timestamp start + 900: neither the dropped frame's 12345 nor the
	// empty frame left a trace.
	EXPECT_EQ(packets[0].timestamp, live.peer().videoConfig->startTimestamp + 900);
}
