// Arbitrary bytes as the remote offer: create answers or fails with an error
// text, in both modes, and the delete that follows tears down whatever it built.
#include "fuzz_support.hpp"
#include "loopback_guard.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	pravik::fuzz::requireLoopbackGuard();
	pravik::fuzz::settleAtExit();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// The host passes a C string: an embedded NUL ends the offer there.
	const std::string offer(reinterpret_cast<const char *>(data), size);
	for (const int32_t hdr : {0, 1}) {
		pravik_rtc_peer *peer = pravik_rtc_create(offer.c_str(), hdr, 0, nullptr, 0, nullptr,
		                                          pravik::fuzz::ignoreEvent);
		if (!peer && *pravik_rtc_error() == '\0') {
			std::fputs("create failed without an error text\n", stderr);
			std::abort();
		}
		pravik_rtc_delete(peer);
	}
	return 0;
}
