// Adds an answered section as a send-only track with its RTP handler chain.
#pragma once

#include "answer_section.hpp"
#include "codec_choice.hpp"
#include "host_events.hpp"
#include "peer.hpp"

#include <rtc/rtc.hpp>

namespace pravik {

// Video: PreviewPacketizer -> RtcpSrReporter -> RtcpNackResponder -> PliHandler.
// Audio: AudioRtpPacketizer<48000> -> RtcpSrReporter -> RtcpNackResponder.
// The track and its configuration take over the peer's slots of that kind.
void addMediaTrack(Peer &peer, rtc::Description::Media section, const SectionConfig &config,
                   MediaKind kind, bool hdr, const Host &host);

} // namespace pravik
