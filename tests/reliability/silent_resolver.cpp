/*
 * Binds a UDP socket to port 53 of the given IPv4 address and starts a thread that polls it, reads
 * each datagram and records its question name under the mutex, without ever replying. queries()
 * and waitForQueries read that record from other threads. The destructor sets the stop flag, joins
 * the thread and only then closes the socket.
 */
#include "silent_resolver.hpp"

#include "host_log.hpp"
#include "remote_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace pravik::test {

namespace {

// The question's name of a DNS message (RFC 1035 4.1.2), "" if there is none.
std::string questionName(const uint8_t *message, size_t size) {
	std::string name;
	for (size_t at = 12; at < size;) {
		const size_t length = message[at++];
		if (length == 0)
			return name;
		// A length above 63 also covers compression-pointer bytes, which are not followed, so such
		// a name comes back empty.
		if (length > 63 || at + length > size)
			return "";
		if (!name.empty())
			name += '.';
		for (size_t i = 0; i < length; ++i)
			name += char(std::tolower(message[at + i]));
		at += length;
	}
	// Running off the end without a terminating zero label also yields "".
	return "";
}

} // namespace

SilentResolver::SilentResolver(const std::string &address) {
	mSocket = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_port = htons(53);
	if (mSocket < 0 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
	    bind(mSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
		throw std::runtime_error("cannot listen on " + address + ":53");
	mThread = std::thread([this] { run(); });
}

SilentResolver::~SilentResolver() {
	mStop = true;
	mThread.join();
	close(mSocket);
}

void SilentResolver::run() {
	pollfd fd{mSocket, POLLIN, 0};
	uint8_t buffer[1500];
	while (!mStop) {
		// The 20 ms poll limit lets the loop see mStop within about that long.
		if (poll(&fd, 1, 20) <= 0)
			continue;
		const ssize_t n = recv(mSocket, buffer, sizeof buffer, 0);
		if (n <= 0)
			continue;
		std::lock_guard lock(mMutex);
		// A datagram that does not parse is still recorded, as "".
		mQueries.push_back(questionName(buffer, size_t(n)));
	}
}

std::vector<std::string> SilentResolver::queries() const {
	std::lock_guard lock(mMutex);
	return mQueries;
}

bool SilentResolver::waitForQueries(const std::vector<std::string> &names) const {
	const auto deadline = std::chrono::steady_clock::now() + eventTimeout;
	for (;;) {
		const auto asked = queries();
		// Each name needs just one matching query in the list; an empty `names` returns true at
		// once.
		if (std::all_of(names.begin(), names.end(), [&](const std::string &name) {
			    return std::find(asked.begin(), asked.end(), name) != asked.end();
		    }))
			return true;
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(10ms);
	}
}

bool resolvConfIs(const std::string &expected) {
	try {
		// A file that cannot be read makes the answer false rather than throwing.
		return readFile("/etc/resolv.conf") == readFile(expected);
	} catch (const std::exception &) {
		return false;
	}
}

} // namespace pravik::test
