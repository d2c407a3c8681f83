// What main needs from the benchmark units besides their registrations.
#pragma once

#include <string>

namespace pravik::bench {

// Closes the connections that the send benchmarks keep between runs.
void releaseSendRig();

// The child process of the idle-memory benchmark: opens `count` idle
// connections of the given path ("pravik" or "bare") and prints the growth
// of resident memory per connection, in bytes. Returns the exit status.
int runIdleConnections(const std::string &path, int count);
inline constexpr const char *idleConnectionsFlag = "--idle-connections=";

} // namespace pravik::bench
