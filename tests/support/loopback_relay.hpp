// A UDP relay on 127.0.0.1 between the library and the remote peer. Both
// sides learn only the relay's addresses as candidates, so every packet stays
// on loopback, and a test can drop chosen datagrams to simulate loss.
// Datagrams from a library address other than the candidate it issued leave
// through a second socket, so the peer sees them come from elsewhere (a
// peer-reflexive source), as it would on a real network. The relay records
// every library source.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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
	// From now on every datagram is lost, both ways: the peer is gone
	// without a word.
	void cut() { mCut = true; }
	// Until the peer has a library candidate, its datagrams are dropped, or,
	// once this is set, sent back to where the library last sent from, as a
	// real network would (slower to connect: the peer answers early checks).
	void answerBeforeCandidate() { mAnswerEarly = true; }

	// The port of the library candidate passed on to the peer (0 before), and
	// the relay port the peer was given for it.
	uint16_t libraryCandidatePort() const { return mLibraryPort; }
	uint16_t libraryCandidatePortForPeer() const;
	// Bytes received so far from the library and from the peer.
	size_t bytesFromLibrary() const { return mBytesFromLibrary; }
	size_t bytesFromPeer() const { return mBytesFromPeer; }
	// Datagrams received from the library so far, by source port (all on 127.0.0.1).
	std::map<uint16_t, size_t> librarySources() const;

private:
	// A POSIX descriptor, or a Winsock SOCKET.
#ifdef _WIN32
	using Socket = uintptr_t;
#else
	using Socket = int;
#endif

	void run();

	Socket mFacingLibrary;   // the library sends here
	Socket mFacingPeer;      // the peer sends here, for the library's candidate
	Socket mFacingPeerOther; // the same, for any other library address
	std::atomic<uint16_t> mLibraryPort{0}, mPeerPort{0};
	std::atomic<bool> mAnswerEarly{false};
	std::atomic<bool> mCut{false};
	std::atomic<size_t> mBytesFromLibrary{0}, mBytesFromPeer{0};
	// Relay thread only: the library address the peer's answers go to before
	// the candidate is known, and the last other library address.
	uint16_t mEarlyLibraryPort = 0, mOtherLibraryPort = 0;
	std::map<uint16_t, size_t> mSources;
	mutable std::mutex mMutex;
	DropRule mDrop;
	std::atomic<bool> mStop{false};
	std::thread mThread;
};

} // namespace pravik::test
