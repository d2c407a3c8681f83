// Picks the one payload type an answered section will carry.
#pragma once

#include <rtc/rtc.hpp>

#include <string>

namespace pravik {

enum class MediaKind { Video, Audio };

// The first payload type, in media-line order, that carries Opus at 48 kHz
// (audio), VP8 (video) or VP9 profile 2 (video in HDR mode). Throws
// std::runtime_error "codec-unavailable" or "hdr-unavailable" when none does.
int choosePayloadType(const rtc::Description::Media &section, MediaKind kind, bool hdr);

// True when one format-parameter text holds profile-id=2 as a whole parameter.
bool isVp9Profile2(const std::string &formatParameters);

} // namespace pravik
