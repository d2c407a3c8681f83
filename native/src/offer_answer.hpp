// Builds a connection that answers a remote offer, and the calls that use it.
#pragma once

#include "host_events.hpp"
#include "peer.hpp"
#include "pravik_rtc.h"

#include <cstdint>
#include <memory>

namespace pravik {

// Answers offerSdp with one send-only video and one send-only audio track and
// the negotiated playback channel. Throws on any failure, after tearing down
// whatever it had built. The answer and candidates reach the host as events.
std::unique_ptr<Peer> answerOffer(const char *offerSdp, bool hdr, bool relayOnly,
                                  const pravik_rtc_ice_server *servers, int32_t serverCount,
                                  Host host);

void addRemoteCandidate(Peer &peer, const char *candidate, const char *mid);

// Drops the unit silently while the track is not open.
void sendUnit(Peer &peer, bool video, const void *data, int32_t size, uint32_t timestamp);

// Drops the message silently while the channel is not open.
void sendPlayback(Peer &peer, const char *text);

} // namespace pravik
