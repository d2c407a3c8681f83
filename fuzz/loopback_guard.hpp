// Keeps every datagram of a fuzz target on this machine (see loopback_guard.cpp).
#pragma once

namespace pravik::fuzz {

// Aborts unless sendto is wrapped by the guard.
void requireLoopbackGuard();

} // namespace pravik::fuzz
