/*
 * Tests editAnswerSection, which rewrites a reciprocated offer section in place into a send-only
 * answer section. The result has one payload type, one fresh SSRC with our cname and msid, and
 * only the mid and colour-space header extensions. The function returns the SectionConfig that
 * describes the RTP stream. Each test builds a section from SDP lines or from a captured offer,
 * often runs choosePayloadType first as the real flow does, then compares the edited lines and the
 * config fields. Every edit, including one refused for HDR, takes the next value from one
 * process-wide SSRC counter. The counter tests therefore compare differences between calls, except
 * the death test, which runs in a fresh process.
 */
#include "answer_section.hpp"
#include "codec_choice.hpp"
#include "pravik_rtc.h"
#include "sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pravik {
namespace {

using fixtures::answerSection;
using fixtures::readOffer;
using fixtures::sdpLines;

// An extension the answer must drop; it is offered at id 3 in video and id 4 in audio.
constexpr const char *otherUri = "urn:example:params:rtp-hdrext:other";

// VP8 at 96, VP9 profile 0 at 98 and VP9 profile 2 at 100, each with an rtx type. The SDR case
// picks 96 and the HDR case picks 100, and every rtx type is removed either way.
rtc::Description::Media offeredVideo() {
	return answerSection({
	    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99 100 101",
	    "a=mid:v",
	    "a=recvonly",
	    "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid",
	    "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/color-space",
	    std::string("a=extmap:3 ") + otherUri,
	    "a=rtpmap:96 VP8/90000",
	    "a=rtcp-fb:96 nack pli",
	    "a=rtpmap:97 rtx/90000",
	    "a=fmtp:97 apt=96",
	    "a=rtpmap:98 VP9/90000",
	    "a=fmtp:98 profile-id=0",
	    "a=rtpmap:99 rtx/90000",
	    "a=fmtp:99 apt=98",
	    "a=rtpmap:100 VP9/90000",
	    "a=fmtp:100 profile-id=2",
	    "a=rtpmap:101 rtx/90000",
	    "a=fmtp:101 apt=100",
	});
}

// Opus at 111 is chosen for both SDR and HDR. The static types 0 and 8 and telephone-event at 126
// are removed.
rtc::Description::Media offeredAudio() {
	return answerSection({
	    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0 8 126",
	    "a=mid:a",
	    "a=recvonly",
	    "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid",
	    std::string("a=extmap:4 ") + otherUri,
	    "a=rtpmap:111 opus/48000/2",
	    "a=fmtp:111 minptime=10;useinbandfec=1",
	    "a=rtpmap:0 PCMU/8000",
	    "a=rtpmap:8 PCMA/8000",
	    "a=rtpmap:126 telephone-event/8000",
	});
}

// A small video section offering VP8 (96) and VP9 profile 2 (100), plus extra lines.
rtc::Description::Media vp9Video(std::initializer_list<std::string> extra) {
	// The m-line lists VP8 (96) before VP9 (100), though the rtpmap for 100 comes first. The
	// section is reciprocated directly from the joined CRLF text.
	std::vector<std::string> lines = {"m=video 9 UDP/TLS/RTP/SAVPF 96 100", "a=mid:vid",
	                                  "a=rtpmap:100 VP9/90000", "a=fmtp:100 profile-id=2",
	                                  "a=rtpmap:96 VP8/90000"};
	lines.insert(lines.end(), extra.begin(), extra.end());
	std::string text;
	for (const auto &line : lines)
		text += line + "\r\n";
	return rtc::Description::Media(text).reciprocate();
}

// Only an exact match of a whole line counts; a prefix is not enough.
bool hasLine(const rtc::Description::Media &section, const std::string &line) {
	const auto lines = sdpLines(section);
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> linesStartingWith(const rtc::Description::Media &section,
                                           const std::string &prefix) {
	std::vector<std::string> found;
	// rfind with position 0 tests for a prefix only, and the matching lines keep their order in
	// the section.
	for (const auto &line : sdpLines(section))
		if (line.rfind(prefix, 0) == 0)
			found.push_back(line);
	return found;
}

// -- the worked example ---------------------------------------------------------

struct EditCase {
	const char *name;
	rtc::Description::Media (*offered)();
	MediaKind kind;
	bool hdr;
	int payloadType;
	// The extension ids expected after the edit, in the order extIds() gives them.
	std::vector<int> extIds;
	uint32_t clockRate;
	// The id of the offered colour-space extension, or 0 when the section keeps none, as audio
	// never does.
	uint8_t colourSpaceId;
	std::array<uint8_t, 4> colour; // primaries, transfer, matrix, range
	// The bytes expected from colourSpace.element(), compared one by one.
	std::array<uint8_t, 4> element;
	std::vector<std::string> formatLines; // rtpmap, rtcp-fb and fmtp lines left
};

// The audio HDR case keeps opus and colour-space id 0, yet its colour values switch to the HDR set
// like video's.
const EditCase editCases[] = {
    {"video SDR",
     offeredVideo,
     MediaKind::Video,
     false,
     96,
     {1, 2},
     90000,
     2,
     {1, 13, 1, 1},
     {0x01, 0x0D, 0x01, 0x10},
     {"a=rtpmap:96 VP8/90000", "a=rtcp-fb:96 nack pli"}},
    {"video HDR",
     offeredVideo,
     MediaKind::Video,
     true,
     100,
     {1, 2},
     90000,
     2,
     {9, 16, 9, 1},
     {0x09, 0x10, 0x09, 0x10},
     {"a=rtpmap:100 VP9/90000", "a=fmtp:100 profile-id=2"}},
    {"audio SDR",
     offeredAudio,
     MediaKind::Audio,
     false,
     111,
     {1},
     48000,
     0,
     {1, 13, 1, 1},
     {0x01, 0x0D, 0x01, 0x10},
     {"a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10;useinbandfec=1"}},
    {"audio HDR",
     offeredAudio,
     MediaKind::Audio,
     true,
     111,
     {1},
     48000,
     0,
     {9, 16, 9, 1},
     {0x09, 0x10, 0x09, 0x10},
     {"a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10;useinbandfec=1"}},
};

TEST(EditAnswerSection, WorkedExample) {
	for (const EditCase &c : editCases) {
		SCOPED_TRACE(c.name);
		rtc::Description::Media section = c.offered();
		const std::string mid = section.mid();
		// An ASSERT failure here ends the whole test, not just this case, because it returns from
		// the test body.
		ASSERT_EQ(choosePayloadType(section, c.kind, c.hdr), c.payloadType);

		const SectionConfig config = editAnswerSection(section, c.kind, c.hdr, c.payloadType);

		// Section: one payload type, send-only, our SSRC, only the kept extensions.
		EXPECT_EQ(section.payloadTypes(), std::vector<int>{c.payloadType});
		EXPECT_EQ(section.direction(), rtc::Description::Direction::SendOnly);
		EXPECT_EQ(section.extIds(), c.extIds);
		ASSERT_TRUE(config.rtp);
		// The SSRC comes from the shared counter, so the expected lines are built from the
		// config's value.
		const uint32_t ssrc = config.rtp->ssrc;
		EXPECT_EQ(section.getSSRCs(), std::vector<uint32_t>{ssrc});

		const std::string s = std::to_string(ssrc);
		const std::string track = c.kind == MediaKind::Video ? "video" : "audio";
		const auto lines = sdpLines(section);
		EXPECT_EQ(lines.front(),
		          "m=" + track + " 9 UDP/TLS/RTP/SAVPF " + std::to_string(c.payloadType));
		EXPECT_TRUE(hasLine(section, "a=sendonly"));
		EXPECT_EQ(linesStartingWith(section, "a=ssrc:"),
		          (std::vector<std::string>{"a=ssrc:" + s + " cname:pravik-preview",
		                                    "a=ssrc:" + s + " msid:pravik-preview " + track}));
		EXPECT_EQ(linesStartingWith(section, "a=msid:"),
		          std::vector<std::string>{"a=msid:pravik-preview " + track});
		// Only the format lines of the chosen type should survive, in order: VP8 keeps its rtcp-fb
		// line, and VP9 profile 2 keeps its fmtp.
		std::vector<std::string> formatLines;
		for (const auto &line : lines)
			if (line.rfind("a=rtpmap:", 0) == 0 || line.rfind("a=rtcp-fb:", 0) == 0 ||
			    line.rfind("a=fmtp:", 0) == 0)
				formatLines.push_back(line);
		EXPECT_EQ(formatLines, c.formatLines);
		EXPECT_EQ(linesStartingWith(section, "a=extmap:").size(), c.extIds.size());

		// Configuration.
		EXPECT_EQ(config.rtp->cname, "pravik-preview");
		EXPECT_EQ(config.rtp->payloadType, c.payloadType);
		EXPECT_EQ(config.rtp->clockRate, c.clockRate);
		// These ids stay 0 because neither offer maps those extensions into what is kept.
		EXPECT_EQ(config.rtp->videoOrientationId, 0);
		// Both offers map the mid extension at id 1, and the id is kept as offered.
		EXPECT_EQ(config.rtp->midId, 1);
		EXPECT_EQ(config.rtp->mid, mid);
		EXPECT_EQ(config.rtp->timestamp, config.rtp->startTimestamp);
		EXPECT_FALSE(config.rtp->rid.has_value());
		EXPECT_EQ(config.rtp->playoutDelayId, 0);
		EXPECT_EQ(config.colourSpace.id, c.colourSpaceId);
		EXPECT_EQ(config.colourSpace.primaries, c.colour[0]);
		EXPECT_EQ(config.colourSpace.transfer, c.colour[1]);
		EXPECT_EQ(config.colourSpace.matrix, c.colour[2]);
		EXPECT_EQ(config.colourSpace.range, c.colour[3]);
		EXPECT_EQ(config.colourSpace.horizontalSiting, 0);
		EXPECT_EQ(config.colourSpace.verticalSiting, 0);
		const auto element = config.colourSpace.element();
		for (size_t i = 0; i < element.size(); ++i)
			EXPECT_EQ(std::to_integer<uint8_t>(element[i]), c.element[i]) << "byte " << i;
	}
}

TEST(EditAnswerSection, AnyOfferedDirectionBecomesSendOnly) {
	for (const char *direction : {"a=sendrecv", "a=inactive", "a=sendonly", "a=recvonly"}) {
		SCOPED_TRACE(direction);
		rtc::Description::Media section = answerSection(
		    {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", direction, "a=rtpmap:96 VP8/90000"});
		editAnswerSection(section, MediaKind::Video, false, 96);
		EXPECT_EQ(section.direction(), rtc::Description::Direction::SendOnly);
		EXPECT_TRUE(hasLine(section, "a=sendonly"));
		for (const char *other : {"a=sendrecv", "a=recvonly", "a=inactive"})
			EXPECT_FALSE(hasLine(section, other)) << other;
	}
}

// Reciprocation already drops the offer's SSRCs; a section that still holds
// some loses them all the same.
TEST(EditAnswerSection, ReplacesSsrcsTheSectionHolds) {
	// Built without reciprocate, so ssrc 1234 from the offer is still present; the ASSERT below
	// checks that precondition.
	rtc::Description::Media section(fixtures::joinLines(
	    {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", "a=sendrecv", "a=rtpmap:96 VP8/90000",
	     "a=ssrc:1234 cname:remote", "a=ssrc:1234 msid:remote remote-video"}));
	ASSERT_EQ(section.getSSRCs(), std::vector<uint32_t>{1234});
	const SectionConfig config = editAnswerSection(section, MediaKind::Video, false, 96);
	EXPECT_EQ(section.getSSRCs(), std::vector<uint32_t>{config.rtp->ssrc});
	for (const auto &line : linesStartingWith(section, "a=ssrc:"))
		EXPECT_EQ(line.find("1234"), std::string::npos) << line;
}

TEST(EditAnswerSection, RemovesStaticTypesListedAfterTheChosenOne) {
	// Types 0 and 13 have no rtpmap lines, but they are removed from the m-line all the same.
	rtc::Description::Media section = answerSection(
	    {"m=audio 9 UDP/TLS/RTP/SAVPF 111 0 13", "a=mid:0", "a=rtpmap:111 opus/48000/2"});
	editAnswerSection(section, MediaKind::Audio, false, 111);
	EXPECT_EQ(section.payloadTypes(), std::vector<int>{111});
}

// -- the offerer's own streams -----------------------------------------------------

bool startsWithAny(const std::string &line, std::initializer_list<const char *> prefixes) {
	return std::any_of(prefixes.begin(), prefixes.end(),
	                   [&](const char *p) { return line.rfind(p, 0) == 0; });
}

// Each media section of every captured offer: the answer names no SSRC group
// and no track of the offerer's, only our own, and keeps every other attribute.
TEST(EditAnswerSection, KeepsNothingOfTheOfferersStreams) {
	struct Case {
		const char *file;
		size_t offeredGroups; // ssrc-group lines left after reciprocation, all sections
		size_t offeredMsids;  // msid lines likewise
	};
	// Only the sendrecv Chromium capture still carries an ssrc-group (1) and msid lines (2) after
	// reciprocation; the other captures check that nothing extra is added.
	const Case cases[] = {
	    {"chromium-sendrecv-video-audio-channel.sdp", 1, 2},
	    {"chromium-video-audio-channel.sdp", 0, 0},
	    {"chromium-audio-video-channel.sdp", 0, 0},
	    {"chromium-video-only-channel.sdp", 0, 0},
	    {"firefox-esr-video-audio-channel.sdp", 0, 0},
	    {"firefox-esr-audio-video-channel.sdp", 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		const rtc::Description offer(readOffer(c.file), rtc::Description::Type::Offer);
		size_t groups = 0, msids = 0;
		for (int i = 0; i < offer.mediaCount(); ++i) {
			const auto entry = offer.media(i);
			// Entries holding the variant's other alternative are not media sections and are
			// skipped.
			if (!std::holds_alternative<const rtc::Description::Media *>(entry))
				continue;
			SCOPED_TRACE(i);
			rtc::Description::Media section = fixtures::answerSectionOf(offer, i);
			// Counted before the edit, to show the capture really has offerer streams to remove.
			groups += linesStartingWith(section, "a=ssrc-group:").size();
			msids += linesStartingWith(section, "a=msid:").size();
			std::vector<std::string> others;
			// Every attribute the edit is not meant to touch is recorded here, so the test can
			// later check that each one survives unchanged.
			for (const auto &line : sdpLines(section))
				if (line.rfind("a=", 0) == 0 &&
				    !startsWithAny(line, {"a=ssrc", "a=msid:", "a=rtpmap:", "a=fmtp:", "a=rtcp-fb:",
				                          "a=extmap:", "a=sendrecv", "a=recvonly", "a=sendonly",
				                          "a=inactive"}))
					others.push_back(line);

			// Any section type other than "video" is treated as audio.
			const MediaKind kind = section.type() == "video" ? MediaKind::Video : MediaKind::Audio;
			const std::string track = kind == MediaKind::Video ? "video" : "audio";
			const SectionConfig config =
			    editAnswerSection(section, kind, false, choosePayloadType(section, kind, false));

			const std::string s = std::to_string(config.rtp->ssrc);
			EXPECT_TRUE(linesStartingWith(section, "a=ssrc-group:").empty());
			EXPECT_EQ(linesStartingWith(section, "a=msid:"),
			          std::vector<std::string>{"a=msid:pravik-preview " + track});
			EXPECT_EQ(linesStartingWith(section, "a=ssrc:"),
			          (std::vector<std::string>{"a=ssrc:" + s + " cname:pravik-preview",
			                                    "a=ssrc:" + s + " msid:pravik-preview " + track}));
			for (const auto &line : others)
				EXPECT_TRUE(hasLine(section, line)) << line;
		}
		// The fixture still holds what the case is about.
		EXPECT_EQ(groups, c.offeredGroups);
		EXPECT_EQ(msids, c.offeredMsids);
	}
}

// -- header extensions -----------------------------------------------------------

struct ExtensionCase {
	const char *name;
	rtc::Description::Media section;
	MediaKind kind;
	int payloadType;
	std::vector<int> keptIds;
	uint8_t midId;
	std::optional<std::string> mid;
	uint8_t colourSpaceId;
};

TEST(EditAnswerSection, KeepsOnlyTheMidAndColourSpaceExtensions) {
	// Extension URIs are compared case-sensitively. Ids above 255 are dropped rather than cut to a
	// byte: if they were cut, 258 would become 2 and 264 would become 8, turning into
	// valid-looking ids. Kept ids stay as offered (8 and 9 here), while video orientation at 3 is
	// dropped.
	const ExtensionCase cases[] = {
	    {"URIs differing in letter case are removed",
	     vp9Video({"a=extmap:1 URN:IETF:PARAMS:RTP-HDREXT:SDES:MID",
	               "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/Color-Space"}),
	     MediaKind::Video,
	     96,
	     {},
	     0,
	     std::nullopt,
	     0},
	    {"no extensions at all", vp9Video({}), MediaKind::Video, 96, {}, 0, std::nullopt, 0},
	    {"colour space without mid",
	     vp9Video({"a=extmap:7 http://www.webrtc.org/experiments/rtp-hdrext/color-space"}),
	     MediaKind::Video,
	     96,
	     {7},
	     0,
	     std::nullopt,
	     7},
	    {"ids keep their offered numbers",
	     vp9Video({"a=extmap:9 urn:ietf:params:rtp-hdrext:sdes:mid",
	               "a=extmap:8 http://www.webrtc.org/experiments/rtp-hdrext/color-space",
	               "a=extmap:3 urn:3gpp:video-orientation"}),
	     MediaKind::Video,
	     100,
	     {8, 9},
	     9,
	     "vid",
	     8},
	    {"ids an RTP header cannot carry are removed, not truncated",
	     vp9Video({"a=extmap:258 urn:ietf:params:rtp-hdrext:sdes:mid",
	               "a=extmap:264 http://www.webrtc.org/experiments/rtp-hdrext/color-space"}),
	     MediaKind::Video,
	     96,
	     {},
	     0,
	     std::nullopt,
	     0},
	    {"audio drops an offered colour-space extension",
	     answerSection({"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:aud", "a=rtpmap:111 opus/48000/2",
	                    "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid",
	                    "a=extmap:5 http://www.webrtc.org/experiments/rtp-hdrext/color-space"}),
	     MediaKind::Audio,
	     111,
	     {3},
	     3,
	     "aud",
	     0},
	};
	for (const ExtensionCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A copy, because the edit changes the section and the case is const.
		rtc::Description::Media section = c.section;
		const SectionConfig config = editAnswerSection(section, c.kind, false, c.payloadType);
		EXPECT_EQ(section.extIds(), c.keptIds);
		EXPECT_EQ(linesStartingWith(section, "a=extmap:").size(), c.keptIds.size());
		EXPECT_EQ(config.rtp->midId, c.midId);
		EXPECT_EQ(config.rtp->mid, c.mid);
		EXPECT_EQ(config.colourSpace.id, c.colourSpaceId);
	}
}

TEST(EditAnswerSection, HdrVideoWithoutColourSpaceIsRefused) {
	// The three sections have no extensions, only mid, or colour space in upper case. Since
	// matching is case-sensitive, none of them carries a usable colour-space extension for HDR.
	for (auto section :
	     {vp9Video({}), vp9Video({"a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid"}),
	      vp9Video({"a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/COLOR-SPACE"})}) {
		try {
			editAnswerSection(section, MediaKind::Video, true, 100);
			// Reached only when no exception is thrown. An exception of a different type would
			// escape and fail the test.
			ADD_FAILURE() << "no exception";
		} catch (const std::runtime_error &e) {
			EXPECT_STREQ(e.what(), "hdr-unavailable");
		}
	}
}

// -- the SSRC counter --------------------------------------------------------------

uint32_t takeSsrc() {
	// Each call edits a new section and so takes exactly one SSRC.
	rtc::Description::Media section = vp9Video({});
	return editAnswerSection(section, MediaKind::Video, false, 96).rtp->ssrc;
}

TEST(SsrcCounter, StartsAt0x4B514D01InAFreshProcess) {
	// In the threadsafe style the child re-runs the test binary for just this test, so the counter
	// starts fresh. The exit code carries the comparison back to the parent.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The child process runs only this statement, so no other test has taken an SSRC.
	EXPECT_EXIT(std::exit(takeSsrc() == 0x4B514D01u ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(SsrcCounter, HandsOutConsecutiveValues) {
	const uint32_t first = takeSsrc();
	rtc::Description::Media audio = offeredAudio();
	// Audio and video draw from the same counter, so the audio section gets first + 1.
	EXPECT_EQ(editAnswerSection(audio, MediaKind::Audio, false, 111).rtp->ssrc, first + 1);
	EXPECT_EQ(takeSsrc(), first + 2);
}

TEST(SsrcCounter, HdrRefusalStillTakesOne) {
	const uint32_t before = takeSsrc();
	rtc::Description::Media section = vp9Video({});
	EXPECT_THROW(editAnswerSection(section, MediaKind::Video, true, 100), std::runtime_error);
	// Values taken: before, then the refused edit at before + 1, then before + 2 here.
	EXPECT_EQ(takeSsrc(), before + 2);
}

void ignoreEvent(void *, int32_t, const char *, const char *) {}

// Only lines ending in CRLF are kept, and lines containing needle are left out. For example,
// "a\r\nxb\r\nc" with needle "x" gives "a\r\n", since the final "c" has no CRLF.
std::string withoutLinesContaining(std::string sdp, const std::string &needle) {
	std::string kept;
	size_t start = 0;
	for (size_t end; (end = sdp.find("\r\n", start)) != std::string::npos; start = end + 2) {
		const std::string line = sdp.substr(start, end - start);
		if (line.find(needle) == std::string::npos)
			kept += line + "\r\n";
	}
	return kept;
}

// Through the whole create: a failed codec choice takes no SSRC, a section
// refused afterwards for HDR takes one.
TEST(SsrcCounter, FailedCreatesConsumeOnlyForSectionsPastTheCodecChoice) {
	struct Case {
		const char *name;
		std::string offer;
		int hdr;
		const char *error;
		uint32_t taken;
	};
	const std::string chromium = readOffer("chromium-video-audio-channel.sdp");
	// Firefox's offer lacks VP9 profile 2, so codec choice fails before any SSRC is taken.
	// Chromium without the colour-space extension passes codec choice, and its video section takes
	// one SSRC before it is refused. Removing VP8 fails the SDR codec choice, so no SSRC is taken.
	const Case cases[] = {
	    {"Firefox offers no VP9 profile 2", readOffer("firefox-esr-video-audio-channel.sdp"), 1,
	     "hdr-unavailable", 0},
	    {"VP9 profile 2 without the colour-space extension",
	     withoutLinesContaining(chromium, "rtp-hdrext/color-space"), 1, "hdr-unavailable", 1},
	    {"video offering no VP8", withoutLinesContaining(chromium, "VP8/90000"), 0,
	     "codec-unavailable", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const uint32_t before = takeSsrc();
		pravik_rtc_peer *peer =
		    pravik_rtc_create(c.offer.c_str(), c.hdr, 0, nullptr, 0, nullptr, ignoreEvent);
		EXPECT_EQ(peer, nullptr);
		// The handle is null after a failed create; delete is given it anyway and must accept
		// null.
		pravik_rtc_delete(peer);
		EXPECT_STREQ(pravik_rtc_error(), c.error);
		// The extra 1 is the SSRC taken by the takeSsrc call that set before.
		EXPECT_EQ(takeSsrc(), before + 1 + c.taken);
	}
}

} // namespace
} // namespace pravik
