// Fuzzed offers and candidates name arbitrary addresses and host names, and
// libjuice would send connectivity checks to them and resolve the names. The
// fuzz targets are linked with --wrap for sendto and getaddrinfo so that no
// datagram leaves the machine and no name reaches a resolver: datagrams to
// anything but loopback are dropped as if lost on the way, and only numeric
// addresses resolve.
#include "loopback_guard.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {

ssize_t __real_sendto(int fd, const void *data, size_t size, int flags, const sockaddr *to,
                      socklen_t toSize);
int __real_getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                       addrinfo **result);

} // extern "C"

namespace {

std::atomic<unsigned long> dropped{0};

bool isLoopback(const sockaddr *to, socklen_t size) {
	if (!to)
		return true; // a connected socket: only ever connected to a loopback peer here
	if (to->sa_family == AF_INET && size >= socklen_t(sizeof(sockaddr_in))) {
		const auto *in = reinterpret_cast<const sockaddr_in *>(to);
		return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
	}
	if (to->sa_family == AF_INET6 && size >= socklen_t(sizeof(sockaddr_in6))) {
		const in6_addr &address = reinterpret_cast<const sockaddr_in6 *>(to)->sin6_addr;
		if (IN6_IS_ADDR_LOOPBACK(&address))
			return true;
		return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
	}
	return false;
}

} // namespace

extern "C" {

ssize_t __wrap_sendto(int fd, const void *data, size_t size, int flags, const sockaddr *to,
                      socklen_t toSize) {
	if (!isLoopback(to, toSize)) {
		++dropped;
		return ssize_t(size);
	}
	return __real_sendto(fd, data, size, flags, to, toSize);
}

int __wrap_getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                       addrinfo **result) {
	addrinfo numeric{};
	if (hints)
		numeric = *hints;
	numeric.ai_flags |= AI_NUMERICHOST;
	return __real_getaddrinfo(node, service, &numeric, result);
}

} // extern "C"

namespace pravik::fuzz {

void requireLoopbackGuard() {
	// 0.0.0.0 as a destination means this host, so even an unguarded build
	// sends nothing off the machine here.
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in thisHost{};
	thisHost.sin_family = AF_INET;
	thisHost.sin_port = htons(9);
	const unsigned long before = dropped;
	sendto(fd, "", 0, 0, reinterpret_cast<const sockaddr *>(&thisHost), sizeof thisHost);
	close(fd);
	if (dropped == before) {
		std::fputs("the loopback guard is not linked in (--wrap=sendto)\n", stderr);
		std::abort();
	}
}

} // namespace pravik::fuzz
