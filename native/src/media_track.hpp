// Adds an answered section as a send-only track with its RTP handler chain.
#pragma once

#include "answer_section.hpp"
#include "codec_choice.hpp"
#include "host_events.hpp"
#include "keyframe_interval.hpp"
#include "peer.hpp"

#include <rtc/rtc.hpp>

#include <functional>
#include <memory>

namespace pravik {

// Video: PreviewPacketizer -> RtcpSrReporter -> RtcpNackResponder -> RetransmitLimiter ->
//        PliHandler -> FirHandler -> RtcpOnce.
// Audio: AudioRtpPacketizer<48000> -> RtcpSrReporter -> RtcpNackResponder -> RetransmitLimiter ->
//        RtcpOnce.
// onKeyframe is called for the video track's key-frame requests (PLI, FIR),
// at most once per KeyframeInterval::minimum as `now` tells the time.
std::shared_ptr<rtc::MediaHandler>
makeHandlerChain(const SectionConfig &config, MediaKind kind, bool hdr,
                 std::function<void()> onKeyframe,
                 KeyframeClock now = std::chrono::steady_clock::now);

// A track of the answered section with the chain above. The track and its
// configuration take over the peer's slots of that kind.
void addMediaTrack(Peer &peer, rtc::Description::Media section, const SectionConfig &config,
                   MediaKind kind, bool hdr, const Host &host);

} // namespace pravik
