/*
 * Gives fuzz targets an event callback that keeps nothing and a bounded wait at exit.
 */
#include "fuzz_support.hpp"

#include <rtc/rtc.hpp>

#include <chrono>
#include <cstdlib>

namespace pravik::fuzz {

void ignoreEvent(void *, int32_t, const char *, const char *) {}

void settleAtExit() {
	std::atexit([] { rtc::Cleanup().wait_for(std::chrono::seconds(30)); });
}

} // namespace pravik::fuzz
