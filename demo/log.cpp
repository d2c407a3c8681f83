#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

void note(const std::string &line) {
	static std::mutex mutex;
	const auto now = std::chrono::system_clock::now();
	const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
	const auto millis =
	    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
	    1000;
	std::tm local{};
	localtime_r(&seconds, &local);
	char stamp[16];
	std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);

	std::lock_guard lock(mutex);
	std::printf("%s.%03d %s\n", stamp, static_cast<int>(millis), line.c_str());
	std::fflush(stdout); // tests and pipes read the log as it happens
}
