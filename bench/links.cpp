/*
 * Builds both kinds of link. Each notes the start time and creates its sender from the peer's
 * offer, with its HostSide as the event sink. It then hands the peer's already gathered candidates
 * to that sender. times() turns the host's recorded instants into milliseconds since the start.
 */
#include "links.hpp"

#include <stdexcept>
#include <string>

namespace pravik::bench {

namespace {

// A missing instant yields -1, so a link that never answered or connected shows a negative time.
double millisecondsBetween(Clock::time_point from, std::optional<Clock::time_point> to) {
	if (!to)
		return -1;
	return std::chrono::duration<double, std::milli>(*to - from).count();
}

ConnectTimes timesOf(const HostSide &host, Clock::time_point started) {
	return {millisecondsBetween(started, host.answeredAt()),
	        millisecondsBetween(started, host.connectedAt())};
}

} // namespace

// mHost is built from *mPeer in declaration order, so mPeer must stay declared before mHost.
PravikLink::PravikLink(std::unique_ptr<ReceivingPeer> peer) : mPeer(std::move(peer)) {
	mStarted = Clock::now();
	mHandle =
	    pravik_rtc_create(mPeer->offer().c_str(), 0, 0, nullptr, 0, &mHost, HostSide::callback);
	if (!mHandle)
		throw std::runtime_error(std::string("pravik_rtc_create failed: ") + pravik_rtc_error());
	// The peer's candidates are sent only after create returns, because the callback needs
	// mHandle.
	mHost.sendPeerCandidates([this](const std::string &line, const std::string &mid) {
		pravik_rtc_candidate(mHandle, line.c_str(), mid.c_str());
	});
}

PravikLink::~PravikLink() {
	pravik_rtc_delete(mHandle);
}

ConnectTimes PravikLink::times() const {
	return timesOf(mHost, mStarted);
}

BareLink::BareLink(std::unique_ptr<ReceivingPeer> peer, Handlers handlers)
    : mPeer(std::move(peer)) {
	mStarted = Clock::now();
	mSender = std::make_unique<BareAnswerer>(mPeer->offer(), mHost, handlers);
	mHost.sendPeerCandidates([this](const std::string &line, const std::string &mid) {
		mSender->addCandidate(line, mid);
	});
}

ConnectTimes BareLink::times() const {
	return timesOf(mHost, mStarted);
}

} // namespace pravik::bench
