/*
 * Creates a connection with this object as the callback's user data. The callback counts calls in
 * progress in mInside and forwards each event to the HostLog. remove() deletes the handle and then
 * sets mDeleted, so any later event, or one still inside the callback when delete returned, adds
 * to mLate.
 */
#include "watched_connection.hpp"

#include "rtcp_packets.hpp"

#include <regex>
#include <thread>

namespace pravik::test {

WatchedConnection::WatchedConnection(std::function<void(const HostEvent &)> onEvent, int32_t hdr,
                                     OfferShape shape)
    : remote(shape) {
	log.onEvent = std::move(onEvent);
	handle = pravik_rtc_create(remote.offer().c_str(), hdr, 0, nullptr, 0, this, callback);
}

void WatchedConnection::callback(void *userData, int32_t kind, const char *a, const char *b) {
	auto *self = static_cast<WatchedConnection *>(userData);
	// Raised before mDeleted is read, so remove() sees a call that is in progress.
	++self->mInside;
	if (self->mDeleted)
		++self->mLate;
	HostLog::callback(&self->log, kind, a, b);
	--self->mInside;
}

WatchedConnection::~WatchedConnection() {
	remove();
}

void WatchedConnection::remove() {
	if (!handle)
		return;
	pravik_rtc_delete(handle);
	handle = nullptr;
	// A call that entered before delete and has not yet left counts as late.
	if (mInside > 0)
		++mLate;
	mDeleted = true;
}

std::vector<uint32_t> WatchedConnection::answeredSsrcs() const {
	static const std::regex ssrcLine(R"(a=ssrc:(\d+) cname:)");
	std::vector<uint32_t> ssrcs;
	for (const auto &event : log.events()) {
		if (event.kind != PRAVIK_RTC_EVENT_DESCRIPTION)
			continue;
		for (std::sregex_iterator it(event.a.begin(), event.a.end(), ssrcLine), end; it != end;
		     ++it)
			ssrcs.push_back(uint32_t(std::stoul((*it)[1])));
	}
	return ssrcs;
}

size_t WatchedConnection::keyframeEventsFromOnePli(uint32_t video) {
	const size_t before = log.count(PRAVIK_RTC_EVENT_KEYFRAME);
	remote.sendVideoRtcp(rtcpPli(1, video));
	// No key-frame event within eventTimeout gives 0.
	if (!log.waitForCount(PRAVIK_RTC_EVENT_KEYFRAME, before + 1))
		return 0;
	// Gives a duplicate key-frame event time to arrive; a result of 2 means one PLI raised two.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	return log.count(PRAVIK_RTC_EVENT_KEYFRAME) - before;
}

} // namespace pravik::test
