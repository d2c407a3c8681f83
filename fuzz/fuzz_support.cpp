#include "fuzz_support.hpp"

#include <rtc/rtc.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace pravik::fuzz {

void ignoreEvent(void *, int32_t, const char *, const char *) {}

void settleAtExit() {
	std::atexit([] { rtc::Cleanup().wait_for(std::chrono::seconds(30)); });
}

std::string capturedOffer(const std::string &name) {
	const std::string path = std::string(PRAVIK_FIXTURES_DIR) + "/offers/" + name;
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::string line, kept;
	while (std::getline(in, line))
		if (line.rfind("a=candidate:", 0) != 0 && line.rfind("a=end-of-candidates", 0) != 0)
			kept += line + "\n"; // the line keeps its CR
	return kept;
}

} // namespace pravik::fuzz
