// Keeps a connection's media on 127.0.0.1 without a relay in between: each
// side's host candidate is rewritten to the loopback address with its own
// port, so datagrams go straight from one socket to the other and no extra
// thread copies them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace pravik::bench {

// One per direction of one connection.
class LoopbackCandidates {
public:
	// The candidate line pointed at 127.0.0.1; nullopt unless it is an IPv4
	// UDP host candidate on a port not seen yet (the other interfaces of the
	// same socket add nothing on loopback).
	std::optional<std::string> rewrite(const std::string &line);

private:
	std::mutex mMutex;
	std::set<uint16_t> mPorts;
};

} // namespace pravik::bench
