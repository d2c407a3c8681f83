#include "loopback_candidates.hpp"

#include <iterator>
#include <sstream>
#include <vector>

namespace pravik::bench {

// "a=candidate:FOUNDATION COMPONENT UDP PRIORITY ADDRESS PORT typ host ..."
std::optional<std::string> LoopbackCandidates::rewrite(const std::string &line) {
	std::istringstream in(line);
	std::vector<std::string> fields{std::istream_iterator<std::string>(in), {}};
	if (fields.size() < 8 || (fields[2] != "UDP" && fields[2] != "udp") ||
	    fields[4].find(':') != std::string::npos || fields[7] != "host")
		return std::nullopt;
	{
		std::lock_guard lock(mMutex);
		if (!mPorts.insert(fields[5]).second)
			return std::nullopt;
	}
	fields[4] = "127.0.0.1";
	std::string out;
	for (const auto &f : fields)
		out += (out.empty() ? "" : " ") + f;
	return out;
}

} // namespace pravik::bench
