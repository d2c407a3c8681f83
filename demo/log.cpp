/*
 * Formats the local time of day with milliseconds and writes timestamped lines to standard output.
 * A mutex serialises the writers, so lines from different threads never interleave.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

std::string wallClock() {
	const auto now = std::chrono::system_clock::now();
	const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
	const auto millis =
	    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
	    1000;
	std::tm local{};
	localtime_r(&seconds, &local);
	char text[32];
	std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
	              local.tm_sec, static_cast<int>(millis));
	return text;
}

void note(const std::string &line) {
	static std::mutex mutex;
	// The stamp is taken before locking, so the lock covers only the write.
	const std::string stamp = wallClock();
	std::lock_guard lock(mutex);
	std::printf("%s %s\n", stamp.c_str(), line.c_str());
	std::fflush(stdout); // tests and pipes read the log as it happens
}
