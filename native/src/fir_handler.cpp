/*
 * Finds Full Intra Requests in incoming RTCP and calls onFir once per control message in which any
 * FIR entry for our SSRC carries a new sequence number. incoming hands each FIR's entries to
 * asksAnew, which keeps the last sequence number seen under a mutex.
 */
#include "fir_handler.hpp"

#include "rtcp_reading.hpp"

namespace pravik {

namespace {

constexpr size_t feedbackSize = 12; // header, the sender's and media source's SSRCs
constexpr size_t entrySize = 8;     // SSRC, sequence number, 3 reserved bytes
constexpr uint8_t payloadSpecific = 206;
constexpr uint8_t firFormat = 4;

} // namespace

FirHandler::FirHandler(uint32_t ssrc, std::function<void()> onFir)
    : mSsrc(ssrc), mOnFir(std::move(onFir)) {}

void FirHandler::incoming(rtc::message_vector &messages, const rtc::message_callback &) {
	for (const auto &message : messages) {
		if (!message || message->type != rtc::Message::Control)
			continue;
		bool asked = false;
		const auto readFir = [&](const std::byte *packet, size_t length) {
			const uint8_t format = rtcp::byteAt(packet, 0) & 0x1F;
			if (rtcp::byteAt(packet, 1) == payloadSpecific && format == firFormat &&
			    length >= feedbackSize)
				asked |= asksAnew(packet + feedbackSize, length - feedbackSize);
			return true;
		};
		// Read on its own terms: each packet's length is checked against the compound.
		rtcp::forEachPacket(message->data(), message->size(), readFir);
		if (asked && mOnFir)
			mOnFir();
	}
}

bool FirHandler::asksAnew(const std::byte *fci, size_t size) {
	// Only whole 8-byte entries are read: with 20 bytes of FCI, the entries at 0 and 8 are checked
	// and the last 4 bytes are ignored.
	for (size_t at = 0; at + entrySize <= size; at += entrySize) {
		if (rtcp::word32(fci, at) != mSsrc)
			continue;
		const uint8_t sequence = rtcp::byteAt(fci, at + 4);
		std::lock_guard lock(mMutex);
		// Empty until the first FIR, so that one always counts.
		if (mLastSequence == sequence)
			return false;
		mLastSequence = sequence;
		return true;
	}
	return false;
}

} // namespace pravik
