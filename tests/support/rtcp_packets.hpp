// RTCP a remote peer sends, written by libdatachannel's own RTCP types so
// that the tests speak what its peers speak; `media` is the SSRC the
// feedback is about.
#pragma once

#include <rtc/rtc.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pravik::test {

rtc::binary rtcpPli(uint32_t sender, uint32_t media);
rtc::binary rtcpFir(uint32_t sender, uint32_t media); // payload-specific, format 4
rtc::binary rtcpNack(uint32_t sender, uint32_t media, uint16_t sequence);
// A NACK carrying `entries` as written, each a PID in its high and a BLP in its low half.
rtc::binary rtcpNackEntries(uint32_t sender, uint32_t media, const std::vector<uint32_t> &entries);
rtc::binary rtcpType196(uint32_t sender); // the key-frame request of RFC 2032
rtc::binary rtcpReceiverReport(uint32_t sender, uint32_t reportee);
rtc::binary rtcpSenderReport(uint32_t sender, uint32_t reportee);
rtc::binary rtcpSdes(uint32_t ssrc, const std::string &cname); // one chunk, one CNAME item

// One RTCP packet exactly as written, whatever its length field says: for
// malformed packets, which no builder above would make.
rtc::binary rtcpRaw(uint8_t first, uint8_t type, uint16_t lengthWords,
                    std::initializer_list<uint32_t> words);

// An SDES chunk of five 255-byte items: 1,292 bytes, more than a byte's count
// of words can say.
rtc::binary oversizedSdes(uint32_t ssrc);

rtc::binary concat(std::initializer_list<rtc::binary> parts);

} // namespace pravik::test
