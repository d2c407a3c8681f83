/*
 * Collects events from the C callback into a mutex-guarded vector and wakes waiters through a
 * condition variable. Readers either copy a snapshot or wait on a predicate that is re-checked
 * over the full list after each notification.
 */
#include "host_log.hpp"

#include <algorithm>

namespace pravik::test {

void HostLog::callback(void *userData, int32_t kind, const char *a, const char *b) {
	auto *log = static_cast<HostLog *>(userData);
	// A null text would crash std::string here; the library promises never to pass one.
	HostEvent event{kind, a, b};
	// Runs outside the lock, so it may call events() or count() without deadlocking.
	if (log->onEvent)
		log->onEvent(event);
	{
		std::lock_guard lock(log->mMutex);
		log->mEvents.push_back(std::move(event));
	}
	// Notifies after the lock is released.
	log->mChanged.notify_all();
}

std::vector<HostEvent> HostLog::events() const {
	std::lock_guard lock(mMutex);
	return mEvents;
}

size_t HostLog::count(int32_t kind) const {
	std::lock_guard lock(mMutex);
	return std::count_if(mEvents.begin(), mEvents.end(),
	                     [kind](const HostEvent &e) { return e.kind == kind; });
}

bool HostLog::waitFor(const std::function<bool(const std::vector<HostEvent> &)> &done,
                      std::chrono::milliseconds timeout) const {
	std::unique_lock lock(mMutex);
	// wait_for returns the predicate's last value, so it gives true if `done` holds even at the
	// time-out.
	return mChanged.wait_for(lock, timeout, [&] { return done(mEvents); });
}

bool HostLog::waitForCount(int32_t kind, size_t n, std::chrono::milliseconds timeout) const {
	return waitFor(
	    [&](const std::vector<HostEvent> &events) {
		    // Uses at least n, so extra events of that kind still satisfy the wait.
		    return size_t(std::count_if(events.begin(), events.end(), [kind](const HostEvent &e) {
			           return e.kind == kind;
		           })) >= n;
	    },
	    timeout);
}

} // namespace pravik::test
