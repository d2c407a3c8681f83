// SDP as text: captured offers from the repository's fixtures, and offers and
// answers stripped of their candidates, which then travel only where a test
// or benchmark routes them.
#pragma once

#include <string>

namespace pravik::test {

// The SDP without its a=candidate and a=end-of-candidates lines; every other
// line is kept as it was, line end included.
std::string withoutCandidates(const std::string &sdp);

// Reads a text file, e.g. a captured browser offer.
std::string readFile(const std::string &path);
// A captured browser offer from tests/fixtures/offers/, as captured.
std::string capturedOffer(const std::string &name);
// The same with its (unreachable) candidate lines removed.
std::string fixtureOffer(const std::string &name);

} // namespace pravik::test
