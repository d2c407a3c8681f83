// Arbitrary frames through the preview packetizer, VP8 and VP9, under an
// arbitrary mid and extension ids. For every frame: no piece is longer than
// 1104 bytes, each piece starts with the descriptor its place in the frame
// calls for, the frame's bytes follow once and in order, and the packets that
// outgoing() makes carry exactly those pieces behind well-formed RTP headers
// and extension blocks.
//
// Input: flags (0x01 VP9, 0x02 a mid, 0x04 mid length + 256), mid id,
// colour-space id, mid length, the 32-bit RTP timestamp, the mid's bytes,
// then frames, each a 16-bit big-endian length and that many bytes (fewer at
// the end of the input).
#include "preview_packetizer.hpp"
#include "preview_slices.hpp"
#include "rtp_packet.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using pravik::test::Bytes;
using pravik::test::maxRtpPayload;
using pravik::test::maxSlice;
using pravik::test::parseRtp;
using pravik::test::RtpPacket;
using pravik::test::sliceCount;

[[noreturn]] void fail(const char *what, int line) {
	std::fprintf(stderr, "packetizer check failed at line %d: %s\n", line, what);
	std::abort();
}
#define CHECK(condition)                                                                           \
	do {                                                                                           \
		if (!(condition))                                                                          \
			fail(#condition, __LINE__);                                                            \
	} while (0)

class Reader {
public:
	Reader(const uint8_t *data, size_t size) : mAt(data), mLeft(size) {}
	bool empty() const { return mLeft == 0; }
	uint8_t byte() { return mLeft ? (--mLeft, *mAt++) : 0; }
	Bytes take(size_t n) {
		n = std::min(n, mLeft);
		Bytes out(mAt, mAt + n);
		mAt += n;
		mLeft -= n;
		return out;
	}

private:
	const uint8_t *mAt;
	size_t mLeft;
};

struct Setup {
	bool vp9 = false;
	uint8_t midId = 0;
	std::optional<std::string> mid;
	uint8_t colourId = 0;
	uint32_t timestamp = 0;
	pravik::ColourSpace colour;
};

Setup readSetup(Reader &in) {
	Setup setup;
	const uint8_t flags = in.byte();
	setup.vp9 = flags & 0x01;
	setup.midId = in.byte();
	setup.colourId = in.byte();
	const size_t midLength = in.byte() + (flags & 0x04 ? 256 : 0);
	for (int i = 0; i < 4; ++i)
		setup.timestamp = setup.timestamp << 8 | in.byte();
	const Bytes mid = in.take(midLength);
	if (flags & 0x02)
		setup.mid = std::string(mid.begin(), mid.end());
	setup.colour = {setup.colourId, 9, 16, 9, 1, 0, 0};
	return setup;
}

std::shared_ptr<pravik::PreviewPacketizer> packetizerFor(const Setup &setup) {
	auto config = std::make_shared<rtc::RtpPacketizationConfig>(0x4B514D01, "pravik-preview",
	                                                            setup.vp9 ? 100 : 96, 90000, 0);
	config->midId = setup.midId;
	config->mid = setup.mid;
	config->timestamp = setup.timestamp;
	return std::make_shared<pravik::PreviewPacketizer>(config, setup.vp9, setup.colour);
}

// The payload descriptor that a piece must start with (RFC 7741, RFC 9628).
Bytes expectedDescriptor(bool vp9, bool key, bool first, bool last, uint16_t pictureId) {
	const uint8_t high = uint8_t(0x80 | (pictureId >> 8 & 0x7F));
	const uint8_t low = uint8_t(pictureId & 0xFF);
	if (!vp9)
		return {uint8_t(first ? 0x90 : 0x80), 0x80, high, low};
	uint8_t flags = 0x90;
	flags |= key ? 0 : 0x40;
	flags |= first ? 0x08 : 0;
	flags |= last ? 0x04 : 0;
	flags |= first && key ? 0x02 : 0;
	Bytes descriptor = {flags, high, low};
	if (!key)
		descriptor.push_back(0x02);
	else if (first)
		descriptor.push_back(0x00);
	return descriptor;
}

void checkPieces(const Setup &setup, const Bytes &frame, const std::vector<rtc::binary> &pieces,
                 uint16_t pictureId) {
	const size_t n = frame.size();
	CHECK(pieces.size() == sliceCount(n));
	const bool key = setup.vp9 && n > 0 && (frame[0] & 0x0C) == 0;
	size_t offset = 0;
	for (size_t i = 0; i < pieces.size(); ++i) {
		const auto *piece = reinterpret_cast<const uint8_t *>(pieces[i].data());
		const size_t size = pieces[i].size();
		CHECK(size <= maxRtpPayload);
		const Bytes descriptor =
		    expectedDescriptor(setup.vp9, key, i == 0, i + 1 == pieces.size(), pictureId);
		CHECK(size > descriptor.size());
		CHECK(std::equal(descriptor.begin(), descriptor.end(), piece));
		const size_t slice = size - descriptor.size();
		CHECK(slice == std::min(maxSlice, n - offset));
		CHECK(std::equal(piece + descriptor.size(), piece + size, frame.begin() + offset));
		offset += slice;
	}
	CHECK(offset == n);
}

bool midFits(const Setup &setup) {
	if (!setup.mid || setup.midId == 0)
		return false;
	const size_t length = setup.mid->size();
	return setup.midId > 14 ? length <= 255 : length >= 1 && length <= 16;
}

void checkPackets(const Setup &setup, const std::vector<rtc::binary> &pieces,
                  const rtc::message_vector &packets, uint16_t firstSequence) {
	CHECK(packets.size() == pieces.size());
	for (size_t i = 0; i < packets.size(); ++i) {
		const auto parsed = parseRtp(*packets[i]);
		CHECK(parsed.has_value());
		const RtpPacket &p = *parsed;
		CHECK(p.csrcCount == 0);
		CHECK(p.marker == (i + 1 == packets.size()));
		CHECK(p.payloadType == (setup.vp9 ? 100 : 96));
		CHECK(p.sequence == uint16_t(firstSequence + i));
		CHECK(p.timestamp == setup.timestamp);
		CHECK(p.ssrc == 0x4B514D01u);

		if (setup.colourId != 0) {
			const auto element = p.extension(setup.colourId);
			CHECK(element.has_value());
			if (!midFits(setup) || setup.midId != setup.colourId) {
				CHECK((*element == Bytes{9, 16, 9, 0x10}));
			}
		}
		if (midFits(setup) && setup.midId != setup.colourId) {
			const auto element = p.extension(setup.midId);
			CHECK(element.has_value());
			CHECK(*element == Bytes(setup.mid->begin(), setup.mid->end()));
		}
		CHECK(p.payload.size() == pieces[i].size());
		CHECK(std::equal(pieces[i].begin(), pieces[i].end(), p.payload.begin(),
		                 [](std::byte a, uint8_t b) { return std::to_integer<uint8_t>(a) == b; }));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Reader in(data, size);
	const Setup setup = readSetup(in);
	// Two packetizers that see the same frames: one cut through fragment(),
	// the other through the whole outgoing path.
	const auto cutter = packetizerFor(setup);
	const auto sender = packetizerFor(setup);
	uint16_t pictureId = 0;
	while (!in.empty()) {
		const size_t length = size_t(in.byte()) << 8 | in.byte();
		const Bytes frame = in.take(length);
		const rtc::binary bytes(reinterpret_cast<const std::byte *>(frame.data()),
		                        reinterpret_cast<const std::byte *>(frame.data()) + frame.size());

		const auto pieces = cutter->fragment(bytes);
		checkPieces(setup, frame, pieces, pictureId);

		const uint16_t firstSequence = sender->rtpConfig->sequenceNumber;
		rtc::message_vector messages = {rtc::make_message(bytes.begin(), bytes.end())};
		sender->outgoing(messages, nullptr);
		checkPackets(setup, pieces, messages, firstSequence);

		if (!frame.empty())
			++pictureId;
	}
	return 0;
}
