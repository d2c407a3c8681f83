#include "turn_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pravik::test {

namespace {

sockaddr_in loopback(uint16_t port) {
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons(port);
	return addr;
}

// Whether a STUN Binding request to the port gets a response within `wait`.
bool answersBinding(uint16_t port, int waitMs) {
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		return false;
	// Binding request: type 0x0001, length 0, magic cookie, transaction id.
	const uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 'p', 'r',
	                             'a',  'v',  'i',  'k',  '-',  't',  'u',  'r',  'n', '!'};
	const sockaddr_in to = loopback(port);
	// sendto's result is not read; if nothing comes back, poll times out and the answer is false.
	sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
	pollfd pfd{fd, POLLIN, 0};
	bool answered = false;
	if (poll(&pfd, 1, waitMs) > 0) {
		uint8_t response[512];
		// A reply counts only if it has at least the 20-byte STUN header and starts with 0x01
		// 0x01, the Binding success response type; error responses and short datagrams give false.
		answered = recv(fd, response, sizeof response, 0) >= 20 && response[0] == 0x01 &&
		           response[1] == 0x01;
	}
	close(fd);
	return answered;
}

} // namespace

// Binding to port 0 lets the kernel pick a port, and getsockname reads it back. The socket is
// closed so that turnserver can bind the port.
uint16_t freeUdpPort() {
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		throw std::runtime_error("socket failed");
	sockaddr_in addr = loopback(0);
	socklen_t len = sizeof addr;
	if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
	    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
		close(fd);
		throw std::runtime_error("no free UDP port");
	}
	close(fd);
	return ntohs(addr.sin_port);
}

TurnServer::TurnServer() : mPort(freeUdpPort()) {
	// mkdtemp rewrites the X characters in place in the string's buffer, so scratch then holds the
	// real folder name.
	std::string scratch = (std::filesystem::current_path() / "turnserver-XXXXXX").string();
	if (!mkdtemp(scratch.data()))
		throw std::runtime_error("cannot make a scratch folder for turnserver");
	mScratch = scratch;

	const std::vector<std::string> args = {"turnserver",
	                                       "-n",
	                                       "--no-cli",
	                                       "--no-tls",
	                                       "--no-dtls",
	                                       "--no-tcp",
	                                       "--no-tcp-relay",
	                                       "--no-rfc5780",
	                                       "-a",
	                                       "-u",
	                                       std::string(user) + ":" + password,
	                                       "-r",
	                                       realm,
	                                       "--listening-ip",
	                                       "127.0.0.1",
	                                       "--relay-ip",
	                                       "127.0.0.1",
	                                       "--listening-port",
	                                       std::to_string(mPort),
	                                       "--allow-loopback-peers",
	                                       "--relay-threads",
	                                       "1",
	                                       "--log-file",
	                                       "stdout",
	                                       "--pidfile",
	                                       mScratch + "/turnserver.pid",
	                                       "--userdb",
	                                       mScratch + "/turndb"};
	std::vector<char *> argv;
	for (const auto &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);

	[[maybe_unused]] const pid_t parent = getpid(); // for the death signal
	mPid = fork();
	if (mPid < 0)
		throw std::runtime_error("fork failed");
	if (mPid == 0) {
		// Only async-signal-safe calls until exec.
#ifdef __linux__
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// If the parent died before prctl took effect, no death signal will come, so the child
		// exits rather than outlive the test.
		if (getppid() != parent)
			_exit(127);
#endif
		const int null = open("/dev/null", O_WRONLY);
		if (null >= 0) {
			dup2(null, STDOUT_FILENO);
			dup2(null, STDERR_FILENO);
		}
		execvp("turnserver", argv.data());
		// If exec fails, for instance because turnserver is not on PATH, the child exits with 127,
		// and the parent's loop sees that as an early exit.
		_exit(127);
	}

	// There are at most 100 rounds of up to 100 ms each, so the wait lasts about ten seconds
	// before giving up.
	for (int attempt = 0; attempt < 100; ++attempt) {
		int status = 0;
		if (waitpid(mPid, &status, WNOHANG) == mPid) {
			// The child is already reaped, so mPid is cleared to keep stop() from signalling a
			// reused pid. The destructor will not run after the throw, so the folder is removed
			// here.
			mPid = -1;
			std::filesystem::remove_all(mScratch);
			throw std::runtime_error("turnserver exited (is coturn installed?)");
		}
		if (answersBinding(mPort, 100))
			return;
	}
	// The destructor does not run when a constructor throws, so the child and the folder are
	// cleaned up here.
	stop();
	throw std::runtime_error("turnserver does not answer on its port");
}

TurnServer::~TurnServer() {
	stop();
}

void TurnServer::stop() {
	if (mPid > 0) {
		kill(mPid, SIGTERM);
		int status = 0;
		// After SIGTERM there are up to 50 checks 20 ms apart, about one second, for the process
		// to end.
		for (int i = 0; i < 50 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		if (waitpid(mPid, &status, WNOHANG) == 0) {
			kill(mPid, SIGKILL);
			waitpid(mPid, &status, 0);
		}
		mPid = -1;
	}
	// The error_code overload keeps removal failures from throwing out of the destructor.
	std::error_code ignored;
	if (!mScratch.empty())
		std::filesystem::remove_all(mScratch, ignored);
	mScratch.clear();
}

std::string TurnServer::url(const std::string &credentials) const {
	return "turn:" + (credentials.empty() ? "" : credentials + "@") +
	       "127.0.0.1:" + std::to_string(mPort);
}

} // namespace pravik::test
