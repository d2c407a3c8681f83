// Arbitrary bytes as an incoming RTCP compound, once SRTCP has decrypted it,
// through everything that reads it on the library's path: the connection's
// guard, then, for what the guard lets through, libdatachannel 0.23's
// dispatch reads (repeated here with the same helpers, as that code is
// internal) and the incoming side of real video and audio handler chains.
// Each chain gets the compound twice, as dispatch hands it to a track named
// by two of its SSRCs. The chains are made afresh for each input and sent
// frames first, so that NACKs find packets to resend and the credit to resend
// them. The compound is an exactly sized buffer: any read past
// it is a heap-buffer-overflow.
#include "media_track.hpp"
#include "rtcp_guard.hpp"

#include <cstdint>
#include <memory>
#include <set>

namespace {

constexpr uint32_t videoSsrc = 0x1000;
constexpr uint32_t audioSsrc = 0x2000;
constexpr uint16_t firstSequence = 1000; // the seed NACKs ask for 1000-1010

// What PeerConnection::dispatchMedia reads to find the tracks a compound names.
std::set<uint32_t> dispatchSsrcs(const rtc::message_ptr &message) {
	std::set<uint32_t> ssrcs;
	size_t offset = 0;
	while (sizeof(rtc::RtcpHeader) + offset <= message->size()) {
		auto header = reinterpret_cast<rtc::RtcpHeader *>(message->data() + offset);
		if (header->lengthInBytes() > message->size() - offset)
			break;
		offset += header->lengthInBytes();
		if (header->payloadType() == 205 || header->payloadType() == 206) {
			auto feedback = reinterpret_cast<rtc::RtcpFbHeader *>(header);
			ssrcs.insert(feedback->packetSenderSSRC());
			ssrcs.insert(feedback->mediaSourceSSRC());
		} else if (header->payloadType() == 200) {
			auto sr = reinterpret_cast<rtc::RtcpSr *>(header);
			ssrcs.insert(sr->senderSSRC());
			for (int i = 0; i < sr->header.reportCount(); ++i)
				ssrcs.insert(sr->getReportBlock(i)->getSSRC());
		} else if (header->payloadType() == 201) {
			auto rr = reinterpret_cast<rtc::RtcpRr *>(header);
			ssrcs.insert(rr->senderSSRC());
			for (int i = 0; i < rr->header.reportCount(); ++i)
				ssrcs.insert(rr->getReportBlock(i)->getSSRC());
		} else if (header->payloadType() == 202) {
			auto sdes = reinterpret_cast<rtc::RtcpSdes *>(header);
			if (!sdes->isValid())
				continue;
			for (unsigned int i = 0; i < sdes->chunksCount(); i++)
				ssrcs.insert(sdes->getChunk(i)->ssrc());
		}
	}
	return ssrcs;
}

struct Chain {
	std::shared_ptr<rtc::RtpPacketizationConfig> config;
	std::shared_ptr<rtc::MediaHandler> head;
};

Chain makeChain(pravik::MediaKind kind) {
	const bool video = kind == pravik::MediaKind::Video;
	pravik::SectionConfig config;
	config.rtp = std::make_shared<rtc::RtpPacketizationConfig>(
	    video ? videoSsrc : audioSsrc, pravik::previewCname, video ? 96 : 111,
	    video ? 90000 : 48000);
	config.rtp->sequenceNumber = firstSequence;
	Chain chain{config.rtp, pravik::makeHandlerChain(config, kind, false, [] {})};
	// Ten packets of each kind for the NACK responder to keep.
	for (int frame = 0; frame < (video ? 4 : 10); ++frame) {
		rtc::message_vector messages{
		    rtc::make_message(video ? 3000 : 100, rtc::Message::Binary)}; // 3 video packets a frame
		chain.head->outgoingChain(messages, [](rtc::message_ptr) {});
	}
	return chain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const auto guard = std::make_shared<pravik::RtcpGuard>();
	const auto *bytes = reinterpret_cast<const std::byte *>(data);
	const auto message = rtc::make_message(bytes, bytes + size, rtc::Message::Control);

	rtc::message_vector messages{message};
	guard->incomingChain(messages, [](rtc::message_ptr) {});
	if (messages.empty())
		return 0;

	dispatchSsrcs(message);
	const Chain video = makeChain(pravik::MediaKind::Video);
	const Chain audio = makeChain(pravik::MediaKind::Audio);
	for (const Chain *chain : {&video, &audio})
		for (int delivery = 0; delivery < 2; ++delivery) {
			rtc::message_vector incoming{message};
			chain->head->incomingChain(incoming, [](rtc::message_ptr) {});
		}
	return 0;
}
