// A sending connection joined to its own receiving peer over loopback: the
// library's (PravikLink) or a reference (BareLink, its tracks bare or with
// libdatachannel's stock handlers). Construction
// starts the connection the way a host does (create, then the peer's
// candidates); waitConnected() waits until both ends are up.
#pragma once

#include "bare_answerer.hpp"
#include "host_side.hpp"
#include "receiving_peer.hpp"

#include "pravik_rtc.h"

#include <memory>

namespace pravik::bench {

inline constexpr auto connectTimeout = std::chrono::seconds(30);

struct ConnectTimes {
	double answerMs = 0;    // create -> description event
	double connectedMs = 0; // create -> "connected"
};

class PravikLink {
public:
	explicit PravikLink(std::unique_ptr<ReceivingPeer> peer = std::make_unique<ReceivingPeer>());
	~PravikLink();
	PravikLink(const PravikLink &) = delete;
	PravikLink &operator=(const PravikLink &) = delete;

	bool waitConnected() { return mHost.waitConnected(connectTimeout); }
	ConnectTimes times() const;
	pravik_rtc_peer *handle() const { return mHandle; }
	const ReceivingPeer &peer() const { return *mPeer; }

private:
	std::unique_ptr<ReceivingPeer> mPeer;
	HostSide mHost{*mPeer};
	Clock::time_point mStarted;
	pravik_rtc_peer *mHandle = nullptr;
};

class BareLink {
public:
	explicit BareLink(std::unique_ptr<ReceivingPeer> peer = std::make_unique<ReceivingPeer>(),
	                  Handlers handlers = Handlers::None);
	~BareLink() = default;
	BareLink(const BareLink &) = delete;
	BareLink &operator=(const BareLink &) = delete;

	bool waitConnected() { return mHost.waitConnected(connectTimeout); }
	ConnectTimes times() const;
	BareAnswerer &sender() { return *mSender; }
	const ReceivingPeer &peer() const { return *mPeer; }

private:
	std::unique_ptr<ReceivingPeer> mPeer;
	HostSide mHost{*mPeer};
	Clock::time_point mStarted;
	std::unique_ptr<BareAnswerer> mSender;
};

} // namespace pravik::bench
