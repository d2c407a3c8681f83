/*
 * Reads CPU clocks through clock_gettime and resident memory from procfs. residentBytes multiplies
 * statm's second field, a page count, by the page size.
 */
#include "process_stats.hpp"

#include <ctime>
#include <fstream>
#include <unistd.h>

namespace pravik::bench {

namespace {

double seconds(clockid_t clock) {
	// ts starts zeroed, so a failed call reads as 0 seconds.
	timespec ts{};
	clock_gettime(clock, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

double threadCpuSeconds() {
	return seconds(CLOCK_THREAD_CPUTIME_ID);
}

double processCpuSeconds() {
	return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

size_t residentBytes() {
	std::ifstream statm("/proc/self/statm");
	size_t total = 0, resident = 0;
	statm >> total >> resident;
	return resident * size_t(sysconf(_SC_PAGESIZE));
}

} // namespace pravik::bench
