/*
 * Tests choosePayloadType, which picks one payload type from a media section for a media kind and
 * an HDR flag, and isVp9Profile2, which judges one format-parameter text. Sections come from
 * captured browser offers, via readOffer and answerSectionOf, or from hand-written SDP lines, via
 * answerSection. Both kinds of case go through outcome, which folds a chosen number or a thrown
 * error text into one string, so a single expectation covers both. The expected results show the
 * rules: opus at 48 kHz for audio, VP8 at any clock rate for SDR video, and VP9 with profile-id=2
 * for HDR video. The first acceptable type in m-line order wins, and types outside 0 to 127 or
 * without an rtpmap are skipped.
 */
#include "codec_choice.hpp"
#include "sections.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace pravik {
namespace {

using fixtures::answerSection;
using fixtures::answerSectionOf;
using fixtures::readOffer;

// The payload type chosen, or the error text thrown.
std::string outcome(const rtc::Description::Media &section, MediaKind kind, bool hdr) {
	// Any std::exception counts; the error texts the cases expect are codec-unavailable and
	// hdr-unavailable.
	try {
		return std::to_string(choosePayloadType(section, kind, hdr));
	} catch (const std::exception &e) {
		return e.what();
	}
}

// -- captured browser offers --------------------------------------------------

struct OfferCase {
	const char *file;
	// Index of the section within the offer, passed to answerSectionOf.
	int section;
	MediaKind kind;
	// Whether the choice is made in HDR mode; for audio the cases show it changes nothing.
	bool hdr;
	// Compared as a string with outcome's result, so both numbers and error texts fit here.
	const char *expected; // payload type or error text
};

// Lets gtest name a failing parameter, e.g. "chromium-video-audio-channel.sdp section 0 HDR".
std::ostream &operator<<(std::ostream &out, const OfferCase &c) {
	return out << c.file << " section " << c.section << (c.hdr ? " HDR" : " SDR");
}

class ChoiceOnBrowserOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ChoiceOnBrowserOffer, ChoosesTheFirstAcceptableType) {
	const OfferCase &c = GetParam();
	// Parsed with type "offer"; answerSectionOf then yields the section at c.section, taken as it
	// would be answered.
	const rtc::Description offer(readOffer(c.file), "offer");
	EXPECT_EQ(outcome(answerSectionOf(offer, c.section), c.kind, c.hdr), c.expected);
}

// Short aliases keep each OfferCase on one line.
constexpr auto Video = MediaKind::Video;
constexpr auto Audio = MediaKind::Audio;

// Chromium video gives 96 in SDR and 100 in HDR, and its audio 111 either way. Firefox ESR video
// offers no HDR type, so HDR mode there ends in hdr-unavailable, while its audio in HDR mode still
// gets 109.
INSTANTIATE_TEST_SUITE_P(
    Offers, ChoiceOnBrowserOffer,
    ::testing::Values(OfferCase{"chromium-video-audio-channel.sdp", 0, Video, false, "96"},
                      OfferCase{"chromium-video-audio-channel.sdp", 0, Video, true, "100"},
                      OfferCase{"chromium-video-audio-channel.sdp", 1, Audio, false, "111"},
                      OfferCase{"chromium-video-audio-channel.sdp", 1, Audio, true, "111"},
                      OfferCase{"chromium-audio-video-channel.sdp", 0, Audio, false, "111"},
                      OfferCase{"chromium-audio-video-channel.sdp", 1, Video, false, "96"},
                      OfferCase{"chromium-audio-video-channel.sdp", 1, Video, true, "100"},
                      OfferCase{"chromium-video-only-channel.sdp", 0, Video, true, "100"},
                      OfferCase{"firefox-esr-video-audio-channel.sdp", 0, Video, false, "120"},
                      OfferCase{"firefox-esr-video-audio-channel.sdp", 0, Video, true,
                                "hdr-unavailable"},
                      OfferCase{"firefox-esr-video-audio-channel.sdp", 1, Audio, false, "109"},
                      OfferCase{"firefox-esr-audio-video-channel.sdp", 0, Audio, true, "109"},
                      OfferCase{"firefox-esr-audio-video-channel.sdp", 1, Video, false, "120"}));

// -- hand-written sections ----------------------------------------------------

struct SectionCase {
	const char *name;
	// The SDP lines of one section; the m-line's list of types, not the order of rtpmap lines,
	// decides which acceptable type wins.
	std::initializer_list<std::string> lines;
	MediaKind kind;
	bool hdr;
	const char *expected;
};

// Worked rules: opus must be 48000 Hz (16000 alone fails even after 48 kHz is skipped), while VP8
// at 1000 Hz is accepted. Names match without regard to case but must be whole (opusx and xVP8
// fail). rtx and H264 entries are passed over. Type 228 or -1 is skipped in favour of a later
// valid type, and 128 alone fails.
const SectionCase sectionCases[] = {
    {"opus at 48 kHz with two channels",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=recvonly", "a=rtpmap:111 opus/48000/2"},
     Audio,
     false,
     "111"},
    {"opus without a channel count",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 101", "a=mid:0", "a=rtpmap:101 opus/48000"},
     Audio,
     false,
     "101"},
    {"opus name in capitals",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 OPUS/48000/2"},
     Audio,
     false,
     "111"},
    {"opus name in mixed case, HDR mode",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 oPuS/48000/1"},
     Audio,
     true,
     "111"},
    {"opus at 16 kHz only",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 opus/16000/2"},
     Audio,
     false,
     "codec-unavailable"},
    {"opus at 16 kHz only, HDR mode",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 opus/16000/2"},
     Audio,
     true,
     "codec-unavailable"},
    {"opus at 16 kHz before opus at 48 kHz",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 110 111", "a=mid:0", "a=rtpmap:110 opus/16000/2",
      "a=rtpmap:111 opus/48000/2"},
     Audio,
     false,
     "111"},
    {"PCMU before opus",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 0 111", "a=mid:0", "a=rtpmap:0 PCMU/8000",
      "a=rtpmap:111 opus/48000/2"},
     Audio,
     false,
     "111"},
    {"static type without rtpmap before opus",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 0 111", "a=mid:0", "a=rtpmap:111 opus/48000/2"},
     Audio,
     false,
     "111"},
    {"static comfort-noise type with nothing for it before opus",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 13 111", "a=mid:0", "a=rtpmap:111 opus/48000/2"},
     Audio,
     false,
     "111"},
    {"only a static type without rtpmap",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 0", "a=mid:0"},
     Audio,
     false,
     "codec-unavailable"},
    {"name that only begins with opus",
     {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=rtpmap:111 opusx/48000/2"},
     Audio,
     false,
     "codec-unavailable"},
    {"VP8 in mixed case",
     {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", "a=rtpmap:96 Vp8/90000"},
     Video,
     false,
     "96"},
    {"VP8 at an odd clock rate",
     {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", "a=rtpmap:96 VP8/1000"},
     Video,
     false,
     "96"},
    {"H264 and its rtx before VP8",
     {"m=video 9 UDP/TLS/RTP/SAVPF 102 103 96", "a=mid:0", "a=rtpmap:102 H264/90000",
      "a=rtpmap:103 rtx/90000", "a=fmtp:103 apt=102", "a=rtpmap:96 VP8/90000"},
     Video,
     false,
     "96"},
    {"rtx of VP8 listed before VP8",
     {"m=video 9 UDP/TLS/RTP/SAVPF 97 96", "a=mid:0", "a=rtpmap:97 rtx/90000", "a=fmtp:97 apt=96",
      "a=rtpmap:96 VP8/90000"},
     Video,
     false,
     "96"},
    {"static video type without rtpmap before VP8",
     {"m=video 9 UDP/TLS/RTP/SAVPF 34 96", "a=mid:0", "a=rtpmap:96 VP8/90000"},
     Video,
     false,
     "96"},
    {"VP9 only, without HDR",
     {"m=video 9 UDP/TLS/RTP/SAVPF 98 100", "a=mid:0", "a=rtpmap:98 VP9/90000",
      "a=fmtp:98 profile-id=0", "a=rtpmap:100 VP9/90000", "a=fmtp:100 profile-id=2"},
     Video,
     false,
     "codec-unavailable"},
    {"name that only ends with vp8",
     {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", "a=rtpmap:96 xVP8/90000"},
     Video,
     false,
     "codec-unavailable"},
    {"VP8 only, HDR mode",
     {"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:0", "a=rtpmap:96 VP8/90000"},
     Video,
     true,
     "hdr-unavailable"},
    {"VP9 profile 0 only, HDR mode",
     {"m=video 9 UDP/TLS/RTP/SAVPF 98", "a=mid:0", "a=rtpmap:98 VP9/90000",
      "a=fmtp:98 profile-id=0"},
     Video,
     true,
     "hdr-unavailable"},
    {"VP9 without fmtp, HDR mode",
     {"m=video 9 UDP/TLS/RTP/SAVPF 98", "a=mid:0", "a=rtpmap:98 VP9/90000"},
     Video,
     true,
     "hdr-unavailable"},
    {"profile-id=2 on an H264 type, HDR mode",
     {"m=video 9 UDP/TLS/RTP/SAVPF 102", "a=mid:0", "a=rtpmap:102 H264/90000",
      "a=fmtp:102 profile-id=2"},
     Video,
     true,
     "hdr-unavailable"},
    {"VP9 profile 0 before profile 2, HDR mode",
     {"m=video 9 UDP/TLS/RTP/SAVPF 96 98 100", "a=mid:0", "a=rtpmap:96 VP8/90000",
      "a=rtpmap:98 VP9/90000", "a=fmtp:98 profile-id=0", "a=rtpmap:100 VP9/90000",
      "a=fmtp:100 profile-id=2"},
     Video,
     true,
     "100"},
    {"two profile 2 types: the first listed wins",
     {"m=video 9 UDP/TLS/RTP/SAVPF 110 100", "a=mid:0", "a=rtpmap:100 VP9/90000",
      "a=fmtp:100 profile-id=2", "a=rtpmap:110 vp9/90000", "a=fmtp:110 x=1;profile-id=2"},
     Video,
     true,
     "110"},
    {"two fmtp lines, profile 0 then profile 2",
     {"m=video 9 UDP/TLS/RTP/SAVPF 98", "a=mid:0", "a=rtpmap:98 VP9/90000",
      "a=fmtp:98 profile-id=0", "a=fmtp:98 profile-id=2"},
     Video,
     true,
     "98"},
    {"static type without rtpmap before VP9 profile 2",
     {"m=video 9 UDP/TLS/RTP/SAVPF 34 100", "a=mid:0", "a=rtpmap:100 VP9/90000",
      "a=fmtp:100 profile-id=2"},
     Video,
     true,
     "100"},
    {"VP8 as type 228 before a valid VP8 type",
     {"m=video 9 UDP/TLS/RTP/SAVPF 228 96", "a=mid:0", "a=rtpmap:228 VP8/90000",
      "a=rtpmap:96 VP8/90000"},
     Video,
     false,
     "96"},
    {"VP8 as type 128 only",
     {"m=video 9 UDP/TLS/RTP/SAVPF 128", "a=mid:0", "a=rtpmap:128 VP8/90000"},
     Video,
     false,
     "codec-unavailable"},
    {"opus as a negative type before a valid opus type",
     {"m=audio 9 UDP/TLS/RTP/SAVPF -1 111", "a=mid:0", "a=rtpmap:-1 opus/48000/2",
      "a=rtpmap:111 opus/48000/2"},
     Audio,
     false,
     "111"},
    {"no payload type at all",
     {"m=video 9 UDP/TLS/RTP/SAVPF", "a=mid:0"},
     Video,
     false,
     "codec-unavailable"},
};

TEST(ChoosePayloadType, HandWrittenSections) {
	for (const SectionCase &c : sectionCases) {
		// Names the failing hand-written case, since all run inside one test.
		SCOPED_TRACE(c.name);
		EXPECT_EQ(outcome(answerSection(c.lines), c.kind, c.hdr), c.expected);
	}
}

// The choice must only read the section: its SDP text and its rtpmap's original capitals stay as
// they were.
TEST(ChoosePayloadType, LeavesTheSectionUnchanged) {
	const rtc::Description::Media section =
	    answerSection({"m=audio 9 UDP/TLS/RTP/SAVPF 0 111 8", "a=mid:0", "a=recvonly",
	                   "a=rtpmap:111 OPUS/48000/2", "a=rtpmap:8 PCMA/8000"});
	// The section converts to its SDP text; captured before the call to compare afterwards.
	const std::string before = section;
	ASSERT_EQ(choosePayloadType(section, MediaKind::Audio, false), 111);
	EXPECT_EQ(std::string(section), before);
	// The format keeps its capitals "OPUS", so the case-insensitive match worked on a copy or
	// compared in place, not by rewriting the section.
	EXPECT_EQ(section.rtpMap(111)->format, "OPUS");
}

// -- the VP9 profile 2 test on one format-parameter text -----------------------

TEST(IsVp9Profile2, AcceptsProfileTwoAsAWholeParameter) {
	// profile-id=2 must stand as one whole parameter among ';'-separated ones. Spaces and tabs
	// around a parameter are trimmed, and empty parameters (";;") are passed over.
	for (const char *text :
	     {"profile-id=2", "x=1;profile-id=2", "x=1; profile-id=2 ;y=3", "profile-id=2;",
	      "\tprofile-id=2", "profile-id=2\t", "a=0;;profile-id=2"})
		EXPECT_TRUE(isVp9Profile2(text)) << '"' << text << '"';
}

// Rejected: a key in other case, spaces around '=', a comma as separator, a longer key or value
// ("x-profile-id", "20", "12", "2x"), and empty or other values.
TEST(IsVp9Profile2, RejectsEverythingElse) {
	for (const char *text :
	     {"profile-id=20", "Profile-Id=2", "profile-id = 2", "x-profile-id=2", "a=1,profile-id=2",
	      "profile-id=0", "profile-id=", "", "profile-id=2x", "xprofile-id=2", "profile-id=12"})
		EXPECT_FALSE(isVp9Profile2(text)) << '"' << text << '"';
}

} // namespace
} // namespace pravik
