// A connection to an in-process remote peer whose host callback notices any
// event that reaches it once pravik_rtc_delete has returned, including one
// still running at that moment.
#pragma once

#include "host_log.hpp"
#include "remote_peer.hpp"

#include <atomic>
#include <functional>

namespace pravik::test {

class WatchedConnection {
public:
	// `onEvent` runs on the delivering thread for every event, before it is
	// recorded. It is installed before create, as the host would.
	explicit WatchedConnection(std::function<void(const HostEvent &)> onEvent = {}, int32_t hdr = 0,
	                           OfferShape shape = {});
	~WatchedConnection();
	WatchedConnection(const WatchedConnection &) = delete;
	WatchedConnection &operator=(const WatchedConnection &) = delete;

	bool connect() { return handle && remote.connect(handle, log); }

	// Deletes the handle; an event still in the callback when delete returns,
	// and every event after that, counts as late.
	void remove();
	size_t lateEvents() const { return mLate; }

	// The SSRCs of the answer's "a=ssrc:N cname:" lines (empty before the answer).
	std::vector<uint32_t> answeredSsrcs() const;

	// Sends the peer's PLI for `video` (from SSRC 1) and counts the key-frame
	// events it raises: waits for the first, then a while for a wrong second.
	size_t keyframeEventsFromOnePli(uint32_t video);

	RemotePeer remote;
	HostLog log;
	pravik_rtc_peer *handle = nullptr;

private:
	static void callback(void *userData, int32_t kind, const char *a, const char *b);

	std::atomic<bool> mDeleted{false};
	std::atomic<int> mInside{0};
	std::atomic<size_t> mLate{0};
};

} // namespace pravik::test
