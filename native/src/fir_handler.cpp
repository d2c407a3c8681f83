#include "fir_handler.hpp"

namespace pravik {

namespace {

constexpr size_t headerSize = 4;    // version, FMT, PT, length
constexpr size_t feedbackSize = 12; // and the sender's and media source's SSRCs
constexpr size_t entrySize = 8;     // SSRC, sequence number, 3 reserved bytes
constexpr uint8_t payloadSpecific = 206;
constexpr uint8_t firFormat = 4;

uint32_t readU32(const std::byte *p) {
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

FirHandler::FirHandler(uint32_t ssrc, std::function<void()> onFir)
    : mSsrc(ssrc), mOnFir(std::move(onFir)) {}

void FirHandler::incoming(rtc::message_vector &messages, const rtc::message_callback &) {
	for (const auto &message : messages) {
		if (!message || message->type != rtc::Message::Control)
			continue;
		const std::byte *data = message->data();
		const size_t size = message->size();
		bool asked = false;
		// Read on its own terms: each packet's length is checked against the compound.
		for (size_t offset = 0; offset + headerSize <= size;) {
			const std::byte *packet = data + offset;
			const size_t length =
			    (size_t(uint8_t(packet[2])) << 8 | size_t(uint8_t(packet[3]))) * 4 + 4;
			if (length > size - offset)
				break;
			const uint8_t format = uint8_t(packet[0]) & 0x1F;
			if (uint8_t(packet[1]) == payloadSpecific && format == firFormat &&
			    length >= feedbackSize)
				asked |= asksAnew(packet + feedbackSize, length - feedbackSize);
			offset += length;
		}
		if (asked && mOnFir)
			mOnFir();
	}
}

bool FirHandler::asksAnew(const std::byte *fci, size_t size) {
	for (size_t at = 0; at + entrySize <= size; at += entrySize) {
		if (readU32(fci + at) != mSsrc)
			continue;
		const uint8_t sequence = uint8_t(fci[at + 4]);
		std::lock_guard lock(mMutex);
		if (mLastSequence == sequence)
			return false;
		mLastSequence = sequence;
		return true;
	}
	return false;
}

} // namespace pravik
