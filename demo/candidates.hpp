// The library binds every interface but this host only serves viewers on the
// same machine, so its host candidates can point at loopback instead. The
// demo knows libdatachannel only through the shared library, so it rewrites
// the text itself rather than through rtc::Candidate.
#pragma once

#include <string>

// "a=candidate:..." with the address of a host candidate replaced by
// 127.0.0.1 or ::1 (by its family); other lines come back unchanged.
std::string onLoopback(const std::string &line);

// The same for every candidate line of an SDP text.
std::string sdpOnLoopback(const std::string &sdp);
