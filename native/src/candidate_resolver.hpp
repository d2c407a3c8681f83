// Looks up the host names of a connection's remote candidates, a few at a
// time, and hands each candidate that resolves to the connection.
#pragma once

#include <rtc/rtc.hpp>

#include <memory>
#include <string>

namespace pravik {

// Whether a name belongs to the link-local ".local" domain, which only
// multicast DNS may resolve (RFC 6762).
bool isLinkLocalName(const std::string &host);

// libdatachannel would look each host name up on a detached thread of its own,
// with no limit, so a peer could make the host start threads without end.
// Lookups here run on their own threads too (getaddrinfo cannot be cancelled,
// and delete must not wait for one), but within the bounds below.
class CandidateResolver {
public:
	// A peer names at most a few addresses of its own (one per interface and
	// address family), so four lookups at a time serve it; each one may hold a
	// thread for as long as the system resolver takes to give up.
	static constexpr int maxInFlight = 4;
	// Past this many names over a connection's life, the peer is no longer
	// describing its own interfaces, and no further name reaches the resolver.
	static constexpr int maxLookups = 32;

	explicit CandidateResolver(std::weak_ptr<rtc::PeerConnection> pc);
	~CandidateResolver();
	CandidateResolver(const CandidateResolver &) = delete;
	CandidateResolver &operator=(const CandidateResolver &) = delete;

	// Takes a candidate whose address is a host name. Throws "resolver-busy"
	// while maxInFlight lookups run and "too-many-host-names" once maxLookups
	// have started; the connection is unaffected either way.
	void add(rtc::Candidate candidate);

	// From its return on, no lookup calls into the connection; lookups still
	// under way end on their own once the system resolver answers.
	void close();

private:
	struct Lookups;
	static void lookUp(std::shared_ptr<Lookups> lookups, unsigned id, rtc::Candidate candidate);

	std::shared_ptr<Lookups> mLookups;
};

} // namespace pravik
