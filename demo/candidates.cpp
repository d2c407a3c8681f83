#include "candidates.hpp"

#include <sstream>
#include <vector>

namespace {

// candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> ...
constexpr size_t addressField = 4;
constexpr size_t typeField = 7;

std::vector<std::string> fields(const std::string &line) {
	std::vector<std::string> out;
	std::istringstream in(line);
	for (std::string field; in >> field;)
		out.push_back(field);
	return out;
}

} // namespace

std::string onLoopback(const std::string &line) {
	std::vector<std::string> parts = fields(line);
	if (parts.size() <= typeField || parts[typeField - 1] != "typ" || parts[typeField] != "host")
		return line;
	std::string &address = parts[addressField];
	if (address.find(".local") != std::string::npos)
		return line; // an mDNS name: the peer resolves it, not us
	address = address.find(':') != std::string::npos ? "::1" : "127.0.0.1";
	std::string out;
	for (const auto &part : parts) {
		if (!out.empty())
			out += ' ';
		out += part;
	}
	return out;
}

std::string sdpOnLoopback(const std::string &sdp) {
	std::string out;
	out.reserve(sdp.size());
	size_t at = 0;
	while (at < sdp.size()) {
		size_t end = sdp.find('\n', at);
		end = end == std::string::npos ? sdp.size() : end + 1;
		std::string line = sdp.substr(at, end - at);
		if (line.rfind("a=candidate:", 0) == 0) {
			std::string ending;
			while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
				ending.insert(ending.begin(), line.back());
				line.pop_back();
			}
			line = onLoopback(line) + ending;
		}
		out += line;
		at = end;
	}
	return out;
}
