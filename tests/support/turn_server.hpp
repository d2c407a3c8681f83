// A TURN server (coturn's turnserver) on 127.0.0.1 for one test: a free UDP
// port, long-term credentials, loopback peers allowed, no TLS, no CLI, no
// configuration file. Its pid file and user database live in a scratch folder
// under the working directory. It is stopped by the destructor, and on Linux
// killed by the kernel if the test process dies first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pravik::test {

class TurnServer {
public:
	static constexpr const char *user = "pravik";
	static constexpr const char *password = "relay-secret";
	static constexpr const char *realm = "pravik.test";

	// Throws when turnserver cannot be started or does not answer.
	TurnServer();
	~TurnServer();
	TurnServer(const TurnServer &) = delete;
	TurnServer &operator=(const TurnServer &) = delete;

	uint16_t port() const { return mPort; }
	// "turn:127.0.0.1:PORT", or with "USER:PASS@" after "turn:" when given.
	std::string url(const std::string &credentials = "") const;

private:
	void stop();

	uint16_t mPort = 0;
	std::string mScratch;
	pid_t mPid = -1;
};

// A 127.0.0.1 UDP port nothing listens on (at the time of the call).
uint16_t freeUdpPort();

} // namespace pravik::test
