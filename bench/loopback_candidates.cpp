/*
 * Filters and rewrites the candidates of one direction. The mutex-guarded port set lets only the
 * first IPv4 UDP host candidate of each port through.
 */
#include "loopback_candidates.hpp"

#include "loopback_candidate.hpp"

namespace pravik::bench {

std::optional<std::string> LoopbackCandidates::rewrite(const std::string &line) {
	const auto candidate = test::ipv4UdpCandidate(line);
	if (!candidate || candidate->type() != rtc::Candidate::Type::Host)
		return std::nullopt;
	{
		std::lock_guard lock(mMutex);
		if (!mPorts.insert(*candidate->port()).second)
			return std::nullopt;
	}
	return test::onLoopback(*candidate);
}

} // namespace pravik::bench
