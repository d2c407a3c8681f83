// The library's exported boundary: six C functions. Every failure below is an
// exception; it is caught here, its text kept as the calling thread's last
// error, and the function's failure value returned.
#include "pravik_rtc.h"

#include "offer_answer.hpp"
#include "peer.hpp"

#include <exception>
#include <stdexcept>
#include <string>

namespace {

// Kept per thread, so each host thread reads the failure of its own last call. A successful call
// leaves it unchanged, so the text describes the latest failure on this thread rather than the
// latest call. It starts empty.
thread_local std::string lastError;

void storeError(const char *text) noexcept {
	try {
		lastError = text;
	} catch (...) {
		// Out of memory while copying the text: say so without allocating.
		lastError.clear();
		lastError.append("out-of-memory");
	}
}

// Each exported function that can fail runs its body here. The body's value is returned as it is.
// Any exception, standard or not, becomes the stored text plus `failure`, so nothing propagates
// into the C caller.
template <typename Result, typename Body> Result guarded(Result failure, Body &&body) noexcept {
	try {
		return body();
	} catch (const std::exception &e) {
		storeError(e.what());
	} catch (...) {
		storeError("unknown-error");
	}
	return failure;
}

// Only null is rejected. Any other pointer is taken to be a handle from pravik_rtc_create that has
// not yet been passed to pravik_rtc_delete.
pravik::Peer &live(pravik_rtc_peer *peer) {
	if (!peer)
		throw std::invalid_argument("null-handle");
	return *reinterpret_cast<pravik::Peer *>(peer);
}

} // namespace

extern "C" {

PRAVIK_RTC_EXPORT pravik_rtc_peer *pravik_rtc_create(const char *offerSdp, int32_t hdr,
                                                     int32_t relayOnly,
                                                     const pravik_rtc_ice_server *servers,
                                                     int32_t serverCount, void *userData,
                                                     pravik_rtc_callback callback) {
	return guarded<pravik_rtc_peer *>(nullptr, [&] {
		if (!callback)
			throw std::invalid_argument("null-callback");
		auto peer = pravik::answerOffer(offerSdp, hdr != 0, relayOnly != 0, servers, serverCount,
		                                pravik::Host{callback, userData});
		// Ownership passes to the host here, and the Peer lives until pravik_rtc_delete. If
		// answerOffer throws, nothing is released and the caller gets null with the error text.
		return reinterpret_cast<pravik_rtc_peer *>(peer.release());
	});
}

PRAVIK_RTC_EXPORT void pravik_rtc_delete(pravik_rtc_peer *peer) {
	// Not guarded: deleting null does nothing, and the destructor swallows libdatachannel's
	// exceptions itself.
	delete reinterpret_cast<pravik::Peer *>(peer);
}

PRAVIK_RTC_EXPORT int32_t pravik_rtc_candidate(pravik_rtc_peer *peer, const char *candidate,
                                               const char *mid) {
	return guarded<int32_t>(-1, [&] {
		pravik::addRemoteCandidate(live(peer), candidate, mid);
		return 0;
	});
}

PRAVIK_RTC_EXPORT int32_t pravik_rtc_send(pravik_rtc_peer *peer, int32_t video, const void *data,
                                          int32_t size, uint32_t timestamp) {
	return guarded<int32_t>(-1, [&] {
		pravik::sendUnit(live(peer), video != 0, data, size, timestamp);
		return 0;
	});
}

PRAVIK_RTC_EXPORT int32_t pravik_rtc_playback(pravik_rtc_peer *peer, const char *text) {
	return guarded<int32_t>(-1, [&] {
		pravik::sendPlayback(live(peer), text);
		return 0;
	});
}

PRAVIK_RTC_EXPORT const char *pravik_rtc_error(void) {
	// The pointer stays valid until the next failure on this thread rewrites the string.
	return lastError.c_str();
}

} // extern "C"
