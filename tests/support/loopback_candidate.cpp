/*
 * Parses candidate lines with rtc::Candidate, keeps only IPv4 UDP ones with numeric addresses, and
 * rewrites a kept candidate's address to 127.0.0.1.
 */
#include "loopback_candidate.hpp"

#include <stdexcept>

namespace pravik::test {

std::optional<rtc::Candidate> ipv4UdpCandidate(const std::string &line) {
	try {
		rtc::Candidate candidate(line);
		// Simple resolve mode does no lookup, so a host name fails here.
		if (candidate.transportType() != rtc::Candidate::TransportType::Udp ||
		    !candidate.resolve(rtc::Candidate::ResolveMode::Simple) ||
		    candidate.family() != rtc::Candidate::Family::Ipv4)
			return std::nullopt;
		return candidate;
	} catch (const std::invalid_argument &) {
		return std::nullopt;
	}
}

std::string onLoopback(rtc::Candidate candidate, std::optional<uint16_t> port) {
	// Without an explicit `port`, the candidate keeps its own.
	candidate.changeAddress("127.0.0.1", port ? *port : *candidate.port());
	return std::string(candidate);
}

} // namespace pravik::test
