#include "candidate_resolver.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

namespace pravik {

namespace {

// The connection address of a candidate, the fifth field of its attribute.
std::string hostOf(const rtc::Candidate &candidate) {
	std::istringstream fields(candidate.candidate());
	std::string field;
	for (int i = 0; i < 5 && fields >> field; ++i) {
	}
	return field;
}

} // namespace

bool isLinkLocalName(const std::string &host) {
	std::string name = host;
	if (!name.empty() && name.back() == '.')
		name.pop_back(); // the absolute form names the same domain
	std::transform(name.begin(), name.end(), name.begin(),
	               [](unsigned char c) { return char(std::tolower(c)); });
	const std::string domain = ".local";
	return name.size() > domain.size() &&
	       name.compare(name.size() - domain.size(), domain.size(), domain) == 0;
}

struct CandidateResolver::Lookups {
	std::mutex mutex;
	std::weak_ptr<rtc::PeerConnection> pc; // empty once closed
	// Every lookup thread until it is joined, so that the bound counts threads
	// that still exist, not only lookups that still run.
	std::map<unsigned, std::thread> threads;
	std::vector<unsigned> finished; // ids in `threads` whose lookup has ended
	unsigned nextId = 0;
	int started = 0;

	void joinFinished() {
		for (const unsigned id : finished) {
			threads[id].join(); // it is only returning
			threads.erase(id);
		}
		finished.clear();
	}
};

CandidateResolver::CandidateResolver(std::weak_ptr<rtc::PeerConnection> pc)
    : mLookups(std::make_shared<Lookups>()) {
	mLookups->pc = std::move(pc);
	mLookups->finished.reserve(maxInFlight); // so that a lookup never allocates to report
}

CandidateResolver::~CandidateResolver() {
	close();
}

void CandidateResolver::add(rtc::Candidate candidate) {
	// Browsers hide their addresses behind .local names that unicast DNS must
	// never see; the pair is then found when the peer's checks arrive, as
	// browsers do with each other's names when they cannot resolve them.
	if (isLinkLocalName(hostOf(candidate)))
		return;

	std::lock_guard lock(mLookups->mutex);
	mLookups->joinFinished();
	if (mLookups->started >= maxLookups)
		throw std::runtime_error("too-many-host-names");
	if (mLookups->threads.size() >= size_t(maxInFlight))
		throw std::runtime_error("resolver-busy");
	const unsigned id = mLookups->nextId++;
	std::thread &slot = mLookups->threads[id];
	try {
		slot = std::thread(lookUp, mLookups, id, std::move(candidate));
	} catch (...) {
		mLookups->threads.erase(id);
		throw;
	}
	++mLookups->started;
}

void CandidateResolver::close() {
	std::lock_guard lock(mLookups->mutex);
	mLookups->pc.reset();
	// A lookup may wait for the system resolver for seconds; it ends on its own.
	for (auto &[id, thread] : mLookups->threads)
		thread.detach();
	mLookups->threads.clear();
	mLookups->finished.clear();
}

void CandidateResolver::lookUp(std::shared_ptr<Lookups> lookups, unsigned id,
                               rtc::Candidate candidate) {
#ifdef __linux__
	pthread_setname_np(pthread_self(), "pravik resolver");
#endif
	bool resolved = false;
	try {
		resolved = candidate.resolve(rtc::Candidate::ResolveMode::Lookup);
	} catch (...) {
	}

	// Delivered under the lock that close() takes, so that close() waits for a
	// delivery under way and none starts after it: the connection is never
	// reached once its record is gone.
	std::lock_guard lock(lookups->mutex);
	if (resolved) {
		if (auto pc = lookups->pc.lock()) {
			try {
				// Resolved, so libdatachannel takes it without a lookup of its own.
				pc->addRemoteCandidate(std::move(candidate));
			} catch (...) {
				// Closed meanwhile: nobody is left to tell.
			}
		}
	}
	if (lookups->threads.count(id))
		lookups->finished.push_back(id);
}

} // namespace pravik
