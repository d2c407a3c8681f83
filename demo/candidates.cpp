#include "candidates.hpp"

#include <regex>
#include <sstream>

std::string onLoopback(const std::string &line) {
	// candidate:<foundation> <component> <transport> <priority> <address> <port> typ host ...
	static const std::regex host(R"(^((?:a=)?candidate:(?:\S+ ){4})(\S+)( \S+ typ host(?: .*)?)$)");
	std::smatch field;
	if (!std::regex_match(line, field, host) || field[2].str().find(".local") != std::string::npos)
		return line; // not a host candidate, or an mDNS name: the peer resolves it, not us
	const bool ipv6 = field[2].str().find(':') != std::string::npos;
	return field[1].str() + (ipv6 ? "::1" : "127.0.0.1") + field[3].str();
}

std::string sdpOnLoopback(const std::string &sdp) {
	std::istringstream lines(sdp);
	std::string out;
	for (std::string line; std::getline(lines, line);) {
		const bool cr = !line.empty() && line.back() == '\r';
		if (cr)
			line.pop_back();
		out += onLoopback(line) + (cr ? "\r\n" : "\n");
	}
	return out;
}
