// A DNS server on loopback that takes every query and never answers, so that
// a lookup sent to it stays pending until the resolver gives up.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pravik::test {

class SilentResolver {
public:
	// Listens on address:53 (root only: a privileged port).
	explicit SilentResolver(const std::string &address);
	~SilentResolver();
	SilentResolver(const SilentResolver &) = delete;
	SilentResolver &operator=(const SilentResolver &) = delete;

	// The name asked by each query so far, lower case, without the final dot.
	std::vector<std::string> queries() const;
	// Waits until a query has asked for each of `names`.
	bool waitForQueries(const std::vector<std::string> &names) const;

private:
	void run();

	int mSocket = -1;
	mutable std::mutex mMutex;
	std::vector<std::string> mQueries;
	std::atomic<bool> mStop{false};
	std::thread mThread;
};

// Whether /etc/resolv.conf is the file at `expected`, as private_resolver.sh
// puts it in place.
bool resolvConfIs(const std::string &expected);

} // namespace pravik::test
