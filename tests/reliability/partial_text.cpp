/*
 * When built with the usrsctp_sendv wrap, every outgoing SCTP message of the process passes
 * through the wrapper, which can change the payload id of text messages. While the shared
 * countdown set by sendTextAsPartialPairs is above zero, each text message takes one step off it,
 * and those taken at even values go out with the partial-string id. Without the wrap, both
 * functions are stubs that report no support and change nothing.
 */
#include "partial_text.hpp"

#ifdef PRAVIK_WRAPS_SCTP_SEND

#include <usrsctp.h>

#include <atomic>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

namespace {

constexpr uint32_t stringPpid = 51;
constexpr uint32_t stringPartialPpid = 54;

// Shared by every sending thread of the process, so it is only changed by atomic operations.
std::atomic<size_t> textLeft{0};

} // namespace

namespace pravik::test {

bool canSendPartialText() {
	return true;
}

void sendTextAsPartialPairs(size_t pairs) {
	// Counts messages, not pairs: two per pair.
	textLeft = 2 * pairs;
}

} // namespace pravik::test

extern "C" {

ssize_t __real_usrsctp_sendv(struct socket *so, const void *data, size_t len, struct sockaddr *to,
                             int addrcnt, void *info, socklen_t infolen, unsigned int infotype,
                             int flags);

ssize_t __wrap_usrsctp_sendv(struct socket *so, const void *data, size_t len, struct sockaddr *to,
                             int addrcnt, void *info, socklen_t infolen, unsigned int infotype,
                             int flags) {
	if (infotype == SCTP_SENDV_SPA && info) {
		auto *spa = static_cast<struct sctp_sendv_spa *>(info);
		if (ntohl(spa->sendv_sndinfo.snd_ppid) == stringPpid) {
			size_t left = textLeft;
			// Takes one off only while the count is above zero; after the loop `left` holds the
			// value before the decrement, or 0 when nothing was left.
			while (left > 0 && !textLeft.compare_exchange_weak(left, left - 1)) {
			}
			// With pairs = 1 the count starts at 2: the first text message sees 2 (even) and is
			// marked partial, the second sees 1 (odd) and keeps its id, and later ones see 0 and
			// pass unchanged.
			if (left > 0 && left % 2 == 0)
				spa->sendv_sndinfo.snd_ppid = htonl(stringPartialPpid);
		}
	}
	return __real_usrsctp_sendv(so, data, len, to, addrcnt, info, infolen, infotype, flags);
}

} // extern "C"

#else

namespace pravik::test {

bool canSendPartialText() {
	return false;
}

void sendTextAsPartialPairs(size_t) {}

} // namespace pravik::test

#endif
