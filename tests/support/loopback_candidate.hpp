// Candidate lines moved to 127.0.0.1, so that a connection's traffic stays on
// this machine: through the tests' relay, or straight between two sockets in
// the benchmark.
#pragma once

#include <rtc/rtc.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace pravik::test {

// The candidate of an "a=candidate:…" line when it is an IPv4 UDP one with a
// numeric address; nullopt for any other, or for a line that does not parse.
std::optional<rtc::Candidate> ipv4UdpCandidate(const std::string &line);

// Its line with the address 127.0.0.1 and `port` (by default its own).
std::string onLoopback(rtc::Candidate candidate, std::optional<uint16_t> port = std::nullopt);

} // namespace pravik::test
