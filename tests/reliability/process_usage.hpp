// What the test process holds right now, read from /proc/self (from the
// system's process APIs on Windows and macOS).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace pravik::test {

struct ProcessUsage {
	size_t fds = 0;
	size_t threads = 0;
	size_t rssKiB = 0;
	size_t heapKiB = 0; // allocated and not yet freed

	static ProcessUsage now();
	std::string describe() const;
};

// Whether the resident size rises and falls with the heap: not under the
// sanitizers, whose allocators keep freed memory resident for a while (ASan's
// quarantine) and add shadow memory as the heap is touched.
bool residentFollowsHeap();

// CPU time of the whole process and of the calling thread, in seconds.
double processCpuSeconds();
double threadCpuSeconds();
// CPU time of the threads named `name` that are still running, in seconds.
double threadsCpuSeconds(const std::string &name);

// The names of the process's threads, counted ("RTC worker x8, ...").
std::string threadNames();

// How many of the process's threads bear `name`.
size_t threadsNamed(const std::string &name);

// Polls until `settled` holds or the time-out passes; returns the last reading.
// Connections finish closing on libdatachannel's threads after delete, and the
// last one to go makes libdatachannel tear its thread pool down, so a reading
// taken right after a delete is not yet the resting state.
ProcessUsage waitForUsage(const std::function<bool(const ProcessUsage &)> &settled,
                          std::chrono::milliseconds timeout);

// Waits until two readings half a second apart agree on fds and threads.
ProcessUsage restingUsage(std::chrono::milliseconds timeout);

} // namespace pravik::test
