/*
 * Builds RTCP packets byte for byte. Most builders zero a buffer of the size libdatachannel's type
 * reports, view it as that type through Blank and fill it with the type's setters. rtcpRaw and the
 * builders that use it write big-endian words by hand, so a length field may disagree with the
 * bytes that follow. concat joins packets into one compound datagram.
 */
#include "rtcp_packets.hpp"

namespace pravik::test {

namespace {

// A zeroed packet of `size` bytes and the libdatachannel type that writes it.
template <typename Packet> struct Blank {
	explicit Blank(size_t size) : bytes(size) {}
	// Views the zeroed buffer as the packet type. The pointer is only valid while bytes is neither
	// destroyed nor resized.
	Packet *operator->() { return reinterpret_cast<Packet *>(bytes.data()); }
	rtc::binary bytes;
};

} // namespace

rtc::binary rtcpPli(uint32_t sender, uint32_t media) {
	Blank<rtc::RtcpPli> pli(rtc::RtcpPli::Size());
	pli->preparePacket(media);
	// Set after preparePacket so that its own header setup does not overwrite the sender.
	pli->header.setPacketSenderSSRC(sender);
	return pli.bytes;
}

rtc::binary rtcpFir(uint32_t sender, uint32_t media) {
	Blank<rtc::RtcpFir> fir(rtc::RtcpFir::Size());
	fir->preparePacket(media, 1); // command sequence number 1
	fir->header.setPacketSenderSSRC(sender);
	fir->header.setMediaSourceSSRC(0); // unused in a FIR; the target is in the FCI
	return fir.bytes;
}

rtc::binary rtcpNack(uint32_t sender, uint32_t media, uint16_t sequence) {
	Blank<rtc::RtcpNack> nack(rtc::RtcpNack::Size(1));
	nack->preparePacket(media, 1);
	unsigned int entries = 0;
	uint16_t first = 0;
	nack->addMissingPacket(&entries, &first, sequence);
	nack->header.setPacketSenderSSRC(sender);
	return nack.bytes;
}

rtc::binary rtcpNackEntries(uint32_t sender, uint32_t media, const std::vector<uint32_t> &entries) {
	// The length counts words minus one: two for the SSRCs plus one per entry, so three entries
	// give 5, that is 24 bytes. 0x81 is version 2 with format 1; 205 is transport-layer feedback.
	rtc::binary out = rtcpRaw(0x81, 205, uint16_t(2 + entries.size()), {sender, media});
	for (uint32_t entry : entries)
		for (int shift = 24; shift >= 0; shift -= 8)
			out.push_back(std::byte(entry >> shift & 0xFF));
	return out;
}

rtc::binary rtcpType196(uint32_t sender) {
	// A header and the sender's SSRC: laid out as a receiver report without blocks.
	Blank<rtc::RtcpRr> request(rtc::RtcpRr::SizeWithReportBlocks(0));
	// With zero report blocks only the header and sender SSRC remain, and the packet type is then
	// overwritten with 196.
	request->preparePacket(sender, 0);
	request->header.setPayloadType(196);
	return request.bytes;
}

rtc::binary rtcpReceiverReport(uint32_t sender, uint32_t reportee) {
	Blank<rtc::RtcpRr> rr(rtc::RtcpRr::SizeWithReportBlocks(1));
	rr->preparePacket(sender, 1);
	rr->getReportBlock(0)->setSSRC(reportee);
	return rr.bytes;
}

rtc::binary rtcpSenderReport(uint32_t sender, uint32_t reportee) {
	Blank<rtc::RtcpSr> sr(rtc::RtcpSr::Size(1));
	sr->preparePacket(sender, 1);
	sr->getReportBlock(0)->setSSRC(reportee);
	return sr.bytes;
}

rtc::binary rtcpSdes(uint32_t ssrc, const std::string &cname) {
	Blank<rtc::RtcpSdes> sdes(rtc::RtcpSdes::Size({{uint8_t(cname.size())}}));
	rtc::RtcpSdesChunk *chunk = sdes->getChunk(0);
	chunk->setSSRC(ssrc);
	rtc::RtcpSdesItem *item = chunk->getItem(0);
	item->type = 1; // CNAME
	item->setText(cname);
	// Prepared last, after the chunk and item are written, with a count of one chunk.
	sdes->preparePacket(1);
	return sdes.bytes;
}

rtc::binary rtcpRaw(uint8_t first, uint8_t type, uint16_t lengthWords,
                    std::initializer_list<uint32_t> words) {
	// The first byte, the type and the length in big-endian order are written exactly as given.
	rtc::binary out = {std::byte(first), std::byte(type), std::byte(lengthWords >> 8),
	                   std::byte(lengthWords & 0xFF)};
	for (uint32_t w : words)
		for (int shift = 24; shift >= 0; shift -= 8)
			out.push_back(std::byte(w >> shift & 0xFF));
	return out;
}

rtc::binary oversizedSdes(uint32_t ssrc) {
	// 323 words plus one make 1,296 bytes: the 4-byte header and a 1,292-byte body.
	rtc::binary chunk = rtcpRaw(0x81, 202, 323, {ssrc});
	for (int item = 0; item < 5; ++item) {
		chunk.push_back(std::byte(1));
		chunk.push_back(std::byte(255));
		chunk.insert(chunk.end(), 255, std::byte(0xFF));
	}
	// The SSRC and five items take 1,289 bytes, so three zero bytes end the item list and pad the
	// body out to 1,292.
	chunk.resize(4 + 1292, std::byte(0));
	return chunk;
}

rtc::binary concat(std::initializer_list<rtc::binary> parts) {
	rtc::binary out;
	for (const auto &part : parts)
		out.insert(out.end(), part.begin(), part.end());
	return out;
}

} // namespace pravik::test
