/*
 * Rewrites incoming NACKs so that the responder behind this handler resends each packet at most
 * once per interval, and only within a byte credit. Outgoing RTP fills a ring of retransmitHistory
 * slots indexed by sequence number, recording each packet's size. Each packet adds its bytes to
 * the credit, capped at the bytes held. Incoming control messages go through limited, which copies
 * every non-NACK packet as it is and rebuilds each NACK from the numbers mayResend grants; each
 * grant spends credit. Both directions take mMutex, which guards the slots and both counters.
 */
#include "retransmit_limiter.hpp"

#include "rtcp_reading.hpp"

#include <algorithm>
#include <vector>

namespace pravik {

namespace {

using rtcp::byteAt;
using rtcp::headerSize;
using rtcp::word16;

constexpr size_t nackFixedSize = 12; // header, sender SSRC, media SSRC
constexpr size_t entrySize = 4;      // PID, BLP

void putWord16(rtc::binary &out, uint16_t value) {
	out.push_back(std::byte(value >> 8));
	out.push_back(std::byte(value & 0xFF));
}

bool isNack(const std::byte *packet) {
	return byteAt(packet, 1) == 205 && (byteAt(packet, 0) & 0x1F) == 1;
}

// Lists `sequences` in as few entries as their order allows.
void appendEntries(rtc::binary &out, const std::vector<uint16_t> &sequences) {
	// Example: 10, 11, 13, 30 gives PID 10 with BLP 0x0005 (bits 0 and 2 for 11 and 13), then PID
	// 30 with BLP 0, because 30 is 20 past 10. Distances are taken modulo 2^16, so 65535 followed
	// by 0 still shares an entry. A number at or below the current PID starts a new entry.
	for (size_t i = 0; i < sequences.size();) {
		const uint16_t pid = sequences[i++];
		uint16_t blp = 0;
		for (; i < sequences.size(); ++i) {
			const uint16_t distance = uint16_t(sequences[i] - pid);
			if (distance < 1 || distance > 16)
				break;
			blp = uint16_t(blp | 1u << (distance - 1));
		}
		putWord16(out, pid);
		putWord16(out, blp);
	}
}

} // namespace

RetransmitLimiter::RetransmitLimiter(std::function<Clock::time_point()> now)
    : mNow(std::move(now)) {}

void RetransmitLimiter::outgoing(rtc::message_vector &messages, const rtc::message_callback &) {
	std::lock_guard lock(mMutex);
	for (const auto &m : messages) {
		// Anything shorter than the 12-byte RTP fixed header has no sequence number to record.
		if (!m || m->type == rtc::Message::Control || m->size() < 12)
			continue;
		const uint16_t sequence = word16(m->data(), 2);
		Sent &slot = mSent[sequence % retransmitHistory];
		// The slot last held the sequence number 512 below this one: its bytes leave the held
		// total before the new packet's bytes are added.
		if (slot.held)
			mHeldBytes -= slot.size;
		slot = Sent{true, false, sequence, m->size(), {}};
		mHeldBytes += slot.size;
		// Capping at the held bytes means a quiet spell can bank at most one history's worth of
		// resends.
		mCredit = std::min(mCredit + slot.size, mHeldBytes);
	}
}

void RetransmitLimiter::incoming(rtc::message_vector &messages, const rtc::message_callback &) {
	std::lock_guard lock(mMutex);
	const Clock::time_point now = mNow();
	rtc::message_vector kept;
	kept.reserve(messages.size());
	for (auto &m : messages) {
		if (m && m->type == rtc::Message::Control) {
			// A null result means every NACK in the compound was emptied; the compound then leaves
			// the vector.
			if (auto rest = limited(std::move(m), now))
				kept.push_back(std::move(rest));
		} else {
			kept.push_back(std::move(m));
		}
	}
	messages.swap(kept);
}

rtc::message_ptr RetransmitLimiter::limited(rtc::message_ptr compound, Clock::time_point now) {
	const std::byte *data = compound->data();
	const size_t size = compound->size();
	bool hasNack = false;
	// A first pass only looks for a NACK, so a compound without one is returned as the same
	// message, uncopied.
	for (size_t offset = 0; offset + headerSize <= size;
	     offset += rtcp::packetLength(data + offset))
		hasNack = hasNack || isNack(data + offset);
	if (!hasNack)
		return compound;

	rtc::binary out;
	out.reserve(size);
	std::vector<uint16_t> allowed;
	// A packet that is not whole ends the walk: nothing after it is read.
	rtcp::forEachPacket(data, size, [&](const std::byte *packet, size_t length) {
		if (!isNack(packet)) {
			out.insert(out.end(), packet, packet + length);
			return true;
		}
		// A NACK too short for its two SSRCs is left out of the rebuilt compound.
		if (length < nackFixedSize)
			return true;
		allowed.clear();
		for (size_t e = nackFixedSize; e + entrySize <= length; e += entrySize) {
			const uint16_t pid = word16(packet, e);
			const uint16_t blp = word16(packet, e + 2);
			// Bit 0 stands for the PID itself; bit b from 1 to 16 stands for PID + b, BLP bit b -
			// 1. A number listed twice is granted once, because the first grant stamps resentAt
			// with this same `now`.
			for (unsigned bit = 0; bit <= 16; ++bit)
				if (bit == 0 || (blp >> (bit - 1) & 1)) {
					const uint16_t sequence = uint16_t(pid + bit);
					if (mayResend(sequence, now))
						allowed.push_back(sequence);
				}
		}
		if (allowed.empty())
			return true;
		const size_t start = out.size();
		out.insert(out.end(), packet, packet + nackFixedSize);
		appendEntries(out, allowed);
		// RTCP length is in 32-bit words minus one. Example: 12 fixed bytes plus two 4-byte
		// entries make 20 bytes, 5 words, so the field is 4.
		const size_t words = (out.size() - start) / 4 - 1;
		// The peer's first byte is replaced, so any padding flag it set does not carry over to the
		// rebuilt packet.
		out[start] = std::byte(0x81); // version 2, no padding, format 1
		out[start + 2] = std::byte(words >> 8);
		out[start + 3] = std::byte(words & 0xFF);
		return true;
	});
	if (out.empty())
		return nullptr;
	// The rewritten compound keeps the Control type and the stream of the one it replaces.
	return rtc::make_message(std::move(out), rtc::Message::Control, compound->stream);
}

bool RetransmitLimiter::mayResend(uint16_t sequence, Clock::time_point now) {
	Sent &slot = mSent[sequence % retransmitHistory];
	// The slot must still hold this exact number, not one 512 apart, and the whole packet must fit
	// in the remaining credit.
	if (!slot.held || slot.sequence != sequence || slot.size > mCredit)
		return false;
	// Example: after a resend at t, a NACK at t + 60 ms is refused and one at t + 100 ms is
	// allowed.
	if (slot.resent && now - slot.resentAt < resendInterval)
		return false;
	slot.resent = true;
	slot.resentAt = now;
	mCredit -= slot.size;
	return true;
}

} // namespace pravik
