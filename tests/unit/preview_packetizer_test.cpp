/*
 * Tests the preview packetizer in two ways: fragment() splits a frame into pieces of a descriptor
 * plus a slice, and outgoing() turns frames into RTP packets carrying those pieces. The fragment
 * tests check each piece's descriptor bytes, that each piece fits test::maxRtpPayload, and that
 * the slices rebuild the frame. The VP9 cases show that the first frame byte decides between key
 * and inter descriptors. The picture id counts frames across calls on one packetizer, so each test
 * builds a fresh one to start the id at 0. The wire tests use a second packetizer with a default
 * config to get the payloads that outgoing() must produce.
 */
#include "preview_packetizer.hpp"
#include "preview_slices.hpp"
#include "rtp_packet.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pravik {
namespace {

using test::Bytes;
using test::parseRtp;
using test::RtpElement;
using test::RtpPacket;

// The same fixed SSRC, payload type 96 and 90 kHz clock in every test; the wire tests check that
// this SSRC comes back out of the RTP header.
std::shared_ptr<rtc::RtpPacketizationConfig> videoConfig() {
	return std::make_shared<rtc::RtpPacketizationConfig>(0x4B514D01, "pravik-preview", 96, 90000);
}

// A frame of n bytes starting with first; the rest is a pattern that makes
// every byte's place recognisable.
rtc::binary frameOf(size_t n, uint8_t first = 0x92) {
	// Starts zeroed, so n == 0 gives an empty frame and the loop never runs.
	rtc::binary frame(n);
	// Because 7 is odd, i * 7 + 3 truncated to a byte takes each of the 256 values once per 256
	// bytes; for example, index 1 holds 10 and index 37 holds 6.
	for (size_t i = 0; i < n; ++i)
		frame[i] = std::byte(static_cast<uint8_t>(i * 7 + 3));
	if (n > 0)
		frame[0] = std::byte{first};
	return frame;
}

Bytes bytesOf(const rtc::binary &data, size_t from = 0, size_t count = SIZE_MAX) {
	Bytes out;
	// Comparing i - from with count, rather than i with from + count, keeps the default count of
	// SIZE_MAX from overflowing; a from past the end gives an empty result.
	for (size_t i = from; i < data.size() && i - from < count; ++i)
		out.push_back(std::to_integer<uint8_t>(data[i]));
	return out;
}

// A piece as expected: its descriptor bytes and the length of its slice.
struct Piece {
	Bytes descriptor;
	size_t slice;
};

// Checks the pieces' descriptors and that their slices put together give the frame.
void expectPieces(const std::vector<rtc::binary> &pieces, const rtc::binary &frame,
                  const std::vector<Piece> &expected) {
	// ASSERT_EQ returns from the helper on a count mismatch, so the loop below never indexes past
	// expected.
	ASSERT_EQ(pieces.size(), expected.size());
	Bytes rebuilt;
	for (size_t i = 0; i < pieces.size(); ++i) {
		SCOPED_TRACE("piece " + std::to_string(i));
		// The expected descriptor's length is taken as the header length; everything after it in
		// the piece counts as slice.
		const size_t header = expected[i].descriptor.size();
		EXPECT_EQ(pieces[i].size(), header + expected[i].slice);
		EXPECT_LE(pieces[i].size(), test::maxRtpPayload);
		EXPECT_EQ(bytesOf(pieces[i], 0, header), expected[i].descriptor);
		const Bytes slice = bytesOf(pieces[i], header);
		rebuilt.insert(rebuilt.end(), slice.begin(), slice.end());
	}
	// Checks that the slices add up to the whole frame with nothing lost, repeated or reordered.
	EXPECT_EQ(rebuilt, bytesOf(frame));
}

// -- the three worked examples -------------------------------------------------------

TEST(PreviewPacketizer, Vp9KeyThenInterPicture) {
	PreviewPacketizer packetizer(videoConfig(), true);

	// 2500 bytes split into slices of 1100, 1100 and 300; on this key frame only the first piece
	// has a 4-byte descriptor and the later ones have 3.
	const rtc::binary key = frameOf(2500, 0x92);
	expectPieces(
	    packetizer.fragment(key), key,
	    {{{0x9A, 0x80, 0x00, 0x00}, 1100}, {{0x90, 0x80, 0x00}, 1100}, {{0x94, 0x80, 0x00}, 300}});

	const rtc::binary inter = frameOf(2500, 0x96);
	// The same packetizer again, so this second frame carries picture id 1 in its descriptors.
	const auto pieces = packetizer.fragment(inter);
	expectPieces(pieces, inter,
	             {{{0xD8, 0x80, 0x01, 0x02}, 1100},
	              {{0xD0, 0x80, 0x01, 0x02}, 1100},
	              {{0xD4, 0x80, 0x01, 0x02}, 300}});
	// On the inter frame every descriptor is 4 bytes, so the pieces are 1100 + 4 = 1104 and 300 +
	// 4 = 304 bytes.
	EXPECT_EQ(pieces[0].size(), 1104u);
	EXPECT_EQ(pieces[2].size(), 304u);
}

TEST(PreviewPacketizer, Vp8Frame) {
	PreviewPacketizer packetizer(videoConfig(), false);
	const rtc::binary frame = frameOf(2500);
	expectPieces(packetizer.fragment(frame), frame,
	             {{{0x90, 0x80, 0x80, 0x00}, 1100},
	              {{0x80, 0x80, 0x80, 0x00}, 1100},
	              {{0x80, 0x80, 0x80, 0x00}, 300}});
}

// -- sizes and picture kinds ------------------------------------------------------

struct FragmentCase {
	const char *name;
	bool vp9;
	uint8_t firstByte;
	size_t size;
	std::vector<Piece> pieces;
};

// The sizes 1, 1100, 1101, 2200 and 3300 sit on and either side of the 1100-byte slice limit; each
// case starts from a fresh packetizer, so picture id 0 appears throughout.
const FragmentCase fragmentCases[] = {
    {"VP8, 1 byte", false, 0x92, 1, {{{0x90, 0x80, 0x80, 0x00}, 1}}},
    {"VP8, 1100 bytes", false, 0x00, 1100, {{{0x90, 0x80, 0x80, 0x00}, 1100}}},
    {"VP8, 1101 bytes",
     false,
     0xFF,
     1101,
     {{{0x90, 0x80, 0x80, 0x00}, 1100}, {{0x80, 0x80, 0x80, 0x00}, 1}}},
    {"VP8, 2200 bytes",
     false,
     0x96,
     2200,
     {{{0x90, 0x80, 0x80, 0x00}, 1100}, {{0x80, 0x80, 0x80, 0x00}, 1100}}},
    {"VP9 key, 1 byte", true, 0x92, 1, {{{0x9E, 0x80, 0x00, 0x00}, 1}}},
    {"VP9 key, 1100 bytes", true, 0x92, 1100, {{{0x9E, 0x80, 0x00, 0x00}, 1100}}},
    {"VP9 key, 1101 bytes",
     true,
     0x92,
     1101,
     {{{0x9A, 0x80, 0x00, 0x00}, 1100}, {{0x94, 0x80, 0x00}, 1}}},
    {"VP9 key, 2200 bytes",
     true,
     0x82,
     2200,
     {{{0x9A, 0x80, 0x00, 0x00}, 1100}, {{0x94, 0x80, 0x00}, 1100}}},
    {"VP9 key, 3300 bytes",
     true,
     0x92,
     3300,
     {{{0x9A, 0x80, 0x00, 0x00}, 1100}, {{0x90, 0x80, 0x00}, 1100}, {{0x94, 0x80, 0x00}, 1100}}},
    {"VP9 inter, 1 byte", true, 0x96, 1, {{{0xDC, 0x80, 0x00, 0x02}, 1}}},
    {"VP9 inter, 1100 bytes", true, 0x96, 1100, {{{0xDC, 0x80, 0x00, 0x02}, 1100}}},
    {"VP9 inter, 1101 bytes",
     true,
     0x96,
     1101,
     {{{0xD8, 0x80, 0x00, 0x02}, 1100}, {{0xD4, 0x80, 0x00, 0x02}, 1}}},
    {"VP9 inter, 2200 bytes",
     true,
     0x86,
     2200,
     {{{0xD8, 0x80, 0x00, 0x02}, 1100}, {{0xD4, 0x80, 0x00, 0x02}, 1100}}},
    // Only the bits 0x08 (show existing frame) and 0x04 (frame type) decide.
    {"VP9 first byte 0x08: inter", true, 0x08, 1, {{{0xDC, 0x80, 0x00, 0x02}, 1}}},
    {"VP9 first byte 0x04: inter", true, 0x04, 1, {{{0xDC, 0x80, 0x00, 0x02}, 1}}},
    {"VP9 first byte 0x0C: inter", true, 0x0C, 1, {{{0xDC, 0x80, 0x00, 0x02}, 1}}},
    {"VP9 first byte 0xF3: key", true, 0xF3, 1, {{{0x9E, 0x80, 0x00, 0x00}, 1}}},
    {"VP9 first byte 0x00: key", true, 0x00, 1, {{{0x9E, 0x80, 0x00, 0x00}, 1}}},
};

TEST(PreviewPacketizer, FragmentsBySizeAndPictureKind) {
	for (const FragmentCase &c : fragmentCases) {
		SCOPED_TRACE(c.name);
		// A new packetizer per case keeps one case's picture id from leaking into the next.
		PreviewPacketizer packetizer(videoConfig(), c.vp9);
		const rtc::binary frame = frameOf(c.size, c.firstByte);
		expectPieces(packetizer.fragment(frame), frame, c.pieces);
	}
}

TEST(PreviewPacketizer, EmptyFrameYieldsNothingAndKeepsThePictureId) {
	for (bool vp9 : {false, true}) {
		SCOPED_TRACE(vp9 ? "VP9" : "VP8");
		PreviewPacketizer packetizer(videoConfig(), vp9);
		// An empty frame gives no pieces, and the next frame still gets the 0x80 0x00 of picture
		// id 0, so the empty call did not advance the counter.
		EXPECT_TRUE(packetizer.fragment({}).empty());
		const auto pieces = packetizer.fragment(frameOf(1));
		ASSERT_EQ(pieces.size(), 1u);
		const size_t at = vp9 ? 1 : 2; // where the picture id stands
		EXPECT_EQ(bytesOf(pieces[0], at, 2), (Bytes{0x80, 0x00}));
	}
}

// The wire picture id is the low 15 bits with M set; the member wraps at 65536.
TEST(PreviewPacketizer, PictureIdCountsFramesAndWraps) {
	for (bool vp9 : {false, true}) {
		SCOPED_TRACE(vp9 ? "VP9" : "VP8");
		PreviewPacketizer packetizer(videoConfig(), vp9);
		const size_t at = vp9 ? 1 : 2;
		const rtc::binary frame = frameOf(1);
		size_t wrong = 0;
		// Runs 65539 frames, n from 0 to 65538, so both the 15-bit wire wrap at 32768 and the
		// member's wrap at 65536 are crossed.
		for (uint32_t n = 0; n <= 65536 + 2; ++n) {
			const auto pieces = packetizer.fragment(frame);
			// The expected id is n modulo 32768; for example, n = 32769 gives id 1 and the bytes
			// 0x80 0x01.
			const uint16_t id = static_cast<uint16_t>(n) & 0x7FFF;
			const Bytes expected{static_cast<uint8_t>(0x80 | id >> 8),
			                     static_cast<uint8_t>(id & 0xFF)};
			if (pieces.size() != 1 || bytesOf(pieces[0], at, 2) != expected) {
				// Only the first four wrong frames are reported, so that a broken counter does not
				// flood the log with tens of thousands of failures.
				if (++wrong < 5)
					ADD_FAILURE() << "frame " << n;
				continue;
			}
			// The last id before each wrap is 0x7FFF, which with the flag set reads 0xFF 0xFF;
			// right after each wrap it starts again at 0x80 0x00.
			if (n == 32767 || n == 65535) {
				EXPECT_EQ(expected, (Bytes{0xFF, 0xFF})) << n;
			}
			if (n == 32768 || n == 65536) {
				EXPECT_EQ(expected, (Bytes{0x80, 0x00})) << n;
			}
		}
		EXPECT_EQ(wrong, 0u);
	}
}

// -- RTP packets out of the handler ----------------------------------------------------

Bytes text(const std::string &s) {
	return Bytes(s.begin(), s.end());
}

struct WireCase {
	const char *name;
	bool hdr;
	uint8_t midId;
	std::optional<std::string> mid;
	ColourSpace colourSpace;
	std::optional<uint16_t> profile;
	std::vector<RtpElement> elements;
};

// The cases show that id 0 writes no colour-space element at all.
ColourSpace colour(uint8_t id, bool hdr) {
	ColourSpace c;
	c.id = id;
	c.primaries = hdr ? 9 : 1;
	c.transfer = hdr ? 16 : 13;
	c.matrix = hdr ? 9 : 1;
	c.range = 1;
	return c;
}

// The profile is 0xBEDE when every element id fits the one-byte header form and 0x1000 when an id
// of 15 forces the two-byte form; with no elements there is no extension block.
const WireCase wireCases[] = {
    {"SDR, mid and one-byte colour id",
     false,
     1,
     "0",
     colour(2, false),
     0xBEDE,
     {{1, text("0")}, {2, {0x01, 0x0D, 0x01, 0x10}}}},
    {"HDR, mid and two-byte colour id",
     true,
     3,
     "video",
     colour(15, true),
     0x1000,
     {{3, text("video")}, {15, {0x09, 0x10, 0x09, 0x10}}}},
    {"HDR, two-byte mid id and colour",
     true,
     15,
     "1",
     colour(2, true),
     0x1000,
     {{15, text("1")}, {2, {0x09, 0x10, 0x09, 0x10}}}},
    {"HDR, colour without mid",
     true,
     0,
     std::nullopt,
     colour(8, true),
     0xBEDE,
     {{8, {0x09, 0x10, 0x09, 0x10}}}},
    {"SDR, mid without colour", false, 9, "1", colour(0, false), 0xBEDE, {{9, text("1")}}},
    {"SDR, neither", false, 0, std::nullopt, colour(0, false), std::nullopt, {}},
};

TEST(PreviewPacketizer, WritesRtpPacketsWithMidAndColourSpaceElements) {
	for (const WireCase &c : wireCases) {
		SCOPED_TRACE(c.name);
		auto config = videoConfig();
		// Payload type 100 for the HDR cases, so the check against config->payloadType shows that
		// the packets follow the config rather than a fixed value.
		config->payloadType = c.hdr ? 100 : 96;
		config->midId = c.midId;
		config->mid = c.mid;
		config->timestamp = 0x12345678;
		// Read before outgoing(), which advances the config's sequence number by one for each
		// packet written.
		const uint16_t firstSequence = config->sequenceNumber;

		PreviewPacketizer packetizer(config, c.hdr, c.colourSpace);
		// Fragments the same frames from picture id 0, like the packetizer under test, so its
		// pieces are exactly the payloads expected in the packets.
		PreviewPacketizer reference(videoConfig(), c.hdr);
		// The 2500-byte frame gives three packets and the 1-byte frame gives one, four in all.
		const std::vector<rtc::binary> frames = {frameOf(2500, 0x92), frameOf(1, 0x96)};
		std::vector<rtc::binary> pieces;
		rtc::message_vector messages;
		for (const auto &frame : frames) {
			for (auto &piece : reference.fragment(frame))
				pieces.push_back(std::move(piece));
			messages.push_back(rtc::make_message(frame.begin(), frame.end()));
		}
		// outgoing() replaces the frames in messages with RTP packets; the send callback is not
		// needed here.
		packetizer.outgoing(messages, [](rtc::message_ptr) {});

		ASSERT_EQ(messages.size(), pieces.size());
		for (size_t i = 0; i < messages.size(); ++i) {
			SCOPED_TRACE("packet " + std::to_string(i));
			const auto parsed = parseRtp(*messages[i]);
			ASSERT_TRUE(parsed) << "not a well-formed RTP packet";
			const RtpPacket &p = *parsed;
			// Indexes 2 and 3 are the last packets of the first and second frames, so only they
			// carry the marker bit.
			EXPECT_EQ(p.marker, i == 2 || i == 3); // last piece of each frame
			EXPECT_EQ(p.payloadType, config->payloadType);
			EXPECT_EQ(p.sequence, static_cast<uint16_t>(firstSequence + i));
			EXPECT_EQ(p.timestamp, 0x12345678u);
			EXPECT_EQ(p.ssrc, 0x4B514D01u);
			EXPECT_EQ(p.profile, c.profile);
			EXPECT_EQ(p.elements, c.elements);
			EXPECT_EQ(p.payload, bytesOf(pieces[i]));
		}
		EXPECT_EQ(config->sequenceNumber, static_cast<uint16_t>(firstSequence + pieces.size()));
	}
}

TEST(PreviewPacketizer, EmptyFrameMakesNoPacket) {
	auto config = videoConfig();
	const uint16_t sequence = config->sequenceNumber;
	// Colour id 2 is set, so even an enabled colour element does not make a packet from a
	// zero-length frame.
	PreviewPacketizer packetizer(config, false, colour(2, false));
	rtc::message_vector messages;
	messages.push_back(rtc::make_message(0));
	packetizer.outgoing(messages, [](rtc::message_ptr) {});
	// The empty message is removed, not kept, and the sequence number is left where it was.
	EXPECT_TRUE(messages.empty());
	EXPECT_EQ(config->sequenceNumber, sequence);
}

} // namespace
} // namespace pravik
