// The host's side of the callback: records every event for the tests.
#pragma once

#include "pravik_rtc.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pravik::test {

using namespace std::chrono_literals;

// Generous: never an assertion on how long something takes.
inline constexpr auto eventTimeout = 30s;

struct HostEvent {
	int32_t kind;
	std::string a;
	std::string b;
};

class HostLog {
public:
	// Pass `this` as userData and HostLog::callback as the callback.
	static void callback(void *userData, int32_t kind, const char *a, const char *b);

	std::vector<HostEvent> events() const;
	size_t count(int32_t kind) const;
	// Waits until `done` holds over the events so far; false on time-out.
	bool waitFor(const std::function<bool(const std::vector<HostEvent> &)> &done,
	             std::chrono::milliseconds timeout = eventTimeout) const;
	bool waitForCount(int32_t kind, size_t n,
	                  std::chrono::milliseconds timeout = eventTimeout) const;

	// Called with each event on the delivering thread, before it is recorded.
	std::function<void(const HostEvent &)> onEvent;

private:
	mutable std::mutex mMutex;
	mutable std::condition_variable mChanged;
	std::vector<HostEvent> mEvents;
};

} // namespace pravik::test
