/*
 * Runs a UDP relay on three loopback sockets: one facing the library and two facing the peer, with
 * a thread forwarding between them. Rewriting a side's candidate records that side's first real
 * port and advertises a relay socket instead. A datagram from the library whose source is its
 * candidate port goes out through mFacingPeer, and one from any other port goes out through
 * mFacingPeerOther. The peer's replies reach the matching library port. A drop rule or the cut
 * flag can discard traffic, and source ports from the library are counted.
 */
#include "loopback_relay.hpp"

#include "loopback_candidate.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace pravik::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket invalidSocket = INVALID_SOCKET;

// The relay may open its sockets before libdatachannel has started Winsock.
void startSockets() {
	// The lambda runs once per process; if it throws, the next call tries again.
	static const bool started = [] {
		WSADATA data;
		if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
			throw std::runtime_error("WSAStartup failed");
		return true;
	}();
	(void)started;
}

void closeSocket(Socket fd) {
	closesocket(fd);
}
int pollSockets(pollfd *fds, int count, int timeoutMs) {
	return WSAPoll(fds, count, timeoutMs);
}
#else
using Socket = int;
constexpr Socket invalidSocket = -1;

void startSockets() {}
void closeSocket(Socket fd) {
	close(fd);
}
int pollSockets(pollfd *fds, int count, int timeoutMs) {
	return poll(fds, count, timeoutMs);
}
#endif

Socket boundSocket() {
	startSockets();
	const Socket fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd == invalidSocket)
		throw std::runtime_error("socket failed");
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	// Port 0 lets the system pick a free port, which portOf later reads.
	if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
		throw std::runtime_error("bind failed");
	return fd;
}

uint16_t portOf(Socket fd) {
	sockaddr_in addr{};
	socklen_t len = sizeof addr;
	getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
	return ntohs(addr.sin_port);
}

void sendTo(Socket fd, uint16_t port, const uint8_t *data, size_t size) {
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(port);
	sendto(fd, reinterpret_cast<const char *>(data), static_cast<int>(size), 0,
	       reinterpret_cast<sockaddr *>(&addr), sizeof addr);
}

// The first IPv4 UDP candidate of a side (any type), pointed at the relay.
std::optional<std::string> rewrite(const std::string &line, std::atomic<uint16_t> &realPort,
                                   uint16_t relayPort) {
	const auto candidate = ipv4UdpCandidate(line);
	if (!candidate)
		return std::nullopt;
	const uint16_t port = *candidate->port();
	uint16_t none = 0;
	// With none seen yet, the port is stored. The same port again passes, because the failed
	// exchange loads it into `none`. A different port is refused.
	if (!realPort.compare_exchange_strong(none, port) && none != port)
		return std::nullopt; // another socket of that side: one path is enough
	return onLoopback(*candidate, relayPort);
}

} // namespace

LoopbackRelay::LoopbackRelay()
    : mFacingLibrary(boundSocket()), mFacingPeer(boundSocket()), mFacingPeerOther(boundSocket()),
      mThread([this] { run(); }) {}

LoopbackRelay::~LoopbackRelay() {
	// The thread sees the flag within one 20 ms poll, and the sockets are closed only after it has
	// stopped.
	mStop = true;
	mThread.join();
	closeSocket(mFacingLibrary);
	closeSocket(mFacingPeer);
	closeSocket(mFacingPeerOther);
}

std::optional<std::string> LoopbackRelay::libraryCandidateForPeer(const std::string &line) {
	// The peer is given the relay's peer-facing port, so it sends to the relay instead of the
	// library.
	return rewrite(line, mLibraryPort, portOf(mFacingPeer));
}

std::optional<std::string> LoopbackRelay::peerCandidateForLibrary(const std::string &line) {
	// The library is given the relay's library-facing port.
	return rewrite(line, mPeerPort, portOf(mFacingLibrary));
}

void LoopbackRelay::setDropRule(DropRule rule) {
	std::lock_guard lock(mMutex);
	mDrop = std::move(rule);
}

uint16_t LoopbackRelay::libraryCandidatePortForPeer() const {
	return portOf(mFacingPeer);
}

std::map<uint16_t, size_t> LoopbackRelay::librarySources() const {
	std::lock_guard lock(mMutex);
	return mSources;
}

void LoopbackRelay::run() {
	pollfd fds[3] = {
	    {mFacingLibrary, POLLIN, 0}, {mFacingPeer, POLLIN, 0}, {mFacingPeerOther, POLLIN, 0}};
	std::vector<uint8_t> buffer(65536);
	while (!mStop) {
		if (pollSockets(fds, 3, 20) <= 0)
			continue;
		for (int i = 0; i < 3; ++i) {
			if (!(fds[i].revents & POLLIN))
				continue;
			sockaddr_in from{};
			socklen_t fromLen = sizeof from;
			const auto n = recvfrom(fds[i].fd, reinterpret_cast<char *>(buffer.data()),
			                        static_cast<int>(buffer.size()), 0,
			                        reinterpret_cast<sockaddr *>(&from), &fromLen);
			// While cut, datagrams are still read, which drains them, but they are neither counted
			// nor forwarded.
			if (n <= 0 || mCut)
				continue;
			(i == 0 ? mBytesFromLibrary : mBytesFromPeer) += size_t(n);
			if (i == 0) { // from the library, out through a peer-facing socket
				const uint16_t source = ntohs(from.sin_port);
				std::vector<uint8_t> datagram(buffer.begin(), buffer.begin() + n);
				{
					std::lock_guard lock(mMutex);
					// Counted before the drop rule, so dropped datagrams still appear in
					// librarySources().
					++mSources[source];
					// `continue` leaves the block, releasing the lock, and moves on to the next
					// socket.
					if (mDrop && mDrop(datagram))
						continue;
				}
				// Before the peer has the candidate, everything goes the known way.
				const bool fromCandidate = !mLibraryPort || source == mLibraryPort;
				(fromCandidate ? mEarlyLibraryPort : mOtherLibraryPort) = source;
				// Until the peer's port is known, the library's datagrams are discarded.
				if (mPeerPort)
					sendTo(fromCandidate ? mFacingPeer : mFacingPeerOther, mPeerPort, buffer.data(),
					       size_t(n));
			} else {
				// Datagrams on the second peer-facing socket go back to the last non-candidate
				// library port. Others go to the library's candidate port, or, before that is
				// known and only with mAnswerEarly, to the port seen early. With neither, `to` is
				// 0 and the datagram is dropped.
				const uint16_t to = i == 2         ? mOtherLibraryPort
				                    : mLibraryPort ? mLibraryPort.load()
				                    : mAnswerEarly ? mEarlyLibraryPort
				                                   : uint16_t(0);
				if (to)
					sendTo(mFacingLibrary, to, buffer.data(), size_t(n));
			}
		}
	}
}

} // namespace pravik::test
