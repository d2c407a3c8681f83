// A UDP relay on 127.0.0.1 between the library and the remote peer. Both
// sides learn only the relay's addresses as candidates, so every packet stays
// on loopback, and a test can drop chosen datagrams to simulate loss.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pravik::test {

class LoopbackRelay {
public:
	// Decides whether a datagram from the library towards the peer is lost.
	using DropRule = std::function<bool(const std::vector<uint8_t> &datagram)>;

	LoopbackRelay();
	~LoopbackRelay();
	LoopbackRelay(const LoopbackRelay &) = delete;
	LoopbackRelay &operator=(const LoopbackRelay &) = delete;

	// Rewrites a candidate line of the library for the remote peer (and the
	// reverse): the first IPv4 UDP candidate of each side is kept and pointed
	// at the relay; nullopt for every other candidate.
	std::optional<std::string> libraryCandidateForPeer(const std::string &line);
	std::optional<std::string> peerCandidateForLibrary(const std::string &line);

	void setDropRule(DropRule rule);

private:
	// A POSIX descriptor, or a Winsock SOCKET.
#ifdef _WIN32
	using Socket = uintptr_t;
#else
	using Socket = int;
#endif

	void run();

	Socket mFacingLibrary; // the library sends here
	Socket mFacingPeer;    // the peer sends here
	std::atomic<uint16_t> mLibraryPort{0}, mPeerPort{0};
	std::mutex mMutex;
	DropRule mDrop;
	std::atomic<bool> mStop{false};
	std::thread mThread;
};

} // namespace pravik::test
