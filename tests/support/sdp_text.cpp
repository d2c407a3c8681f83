/*
 * Loads captured SDP offers from the fixtures directory and strips their candidate lines, leaving
 * the candidates to be passed separately. withoutCandidates copies each kept line together with
 * its own terminator, so line endings stay as written.
 */
#include "sdp_text.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace pravik::test {

std::string withoutCandidates(const std::string &sdp) {
	std::string kept;
	size_t at = 0;
	while (at < sdp.size()) {
		size_t end = sdp.find('\n', at);
		// A final line with no newline is still taken whole.
		end = end == std::string::npos ? sdp.size() : end + 1;
		const auto line = std::string_view(sdp).substr(at, end - at);
		// rfind with position 0 tests only for a prefix.
		if (line.rfind("a=candidate:", 0) != 0 && line.rfind("a=end-of-candidates", 0) != 0)
			kept += line;
		at = end;
	}
	return kept;
}

std::string readFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

// Files are looked up under the offers folder of PRAVIK_FIXTURES_DIR; readFile throws when one
// cannot be opened.
std::string capturedOffer(const std::string &name) {
	return readFile(std::string(PRAVIK_FIXTURES_DIR) + "/offers/" + name);
}

std::string fixtureOffer(const std::string &name) {
	return withoutCandidates(capturedOffer(name));
}

} // namespace pravik::test
