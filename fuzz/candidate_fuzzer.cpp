// Arbitrary candidate and mid texts given to a live connection. The input is
// the candidate text, a line feed, then the mid; without a line feed the mid
// is empty (the bundle mid).
#include "fuzz_support.hpp"
#include "loopback_guard.hpp"
#include "sdp_text.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Nobody answers the connectivity checks, so ICE may give up at some point;
// a failed connection refuses every candidate the same way, so a fresh one
// takes its place before the next input.
std::atomic<bool> failed{false};

void noteFailure(void *, int32_t kind, const char *a, const char *) {
	if (kind == PRAVIK_RTC_EVENT_STATE && std::strcmp(a, "failed") == 0)
		failed = true;
}

pravik_rtc_peer *connect() {
	// Without its candidates, the connection only ever learns what the input gives it.
	static const std::string offer = pravik::test::fixtureOffer("chromium-video-audio-channel.sdp");
	failed = false;
	pravik_rtc_peer *peer =
	    pravik_rtc_create(offer.c_str(), 0, 0, nullptr, 0, nullptr, noteFailure);
	if (!peer) {
		std::fprintf(stderr, "cannot answer the captured offer: %s\n", pravik_rtc_error());
		std::abort();
	}
	return peer;
}

pravik_rtc_peer *live = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	pravik::fuzz::requireLoopbackGuard();
	pravik::fuzz::settleAtExit();
	live = connect();
	std::atexit([] { pravik_rtc_delete(live); }); // runs first: handlers run in reverse
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (failed) {
		pravik_rtc_delete(live);
		live = connect();
	}
	const std::string input(reinterpret_cast<const char *>(data), size);
	const size_t split = input.find('\n');
	const std::string candidate = input.substr(0, split);
	const std::string mid = split == std::string::npos ? "" : input.substr(split + 1);
	const int32_t result = pravik_rtc_candidate(live, candidate.c_str(), mid.c_str());
	if (result != 0 && (result != -1 || *pravik_rtc_error() == '\0')) {
		std::fprintf(stderr, "candidate returned %d with error text \"%s\"\n", result,
		             pravik_rtc_error());
		std::abort();
	}
	return 0;
}
