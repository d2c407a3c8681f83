// Resident memory per idle connection. Each path is measured in a fresh
// child process, so that neither sees the other's freed pages and neither
// sees the send benchmarks' buffers.
#include "benchmarks.hpp"
#include "links.hpp"
#include "process_stats.hpp"
#include "results.hpp"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pravik::bench {

namespace {

constexpr int idleConnections = 100;

// The receiving peers exist before the first reading; what they add by
// connecting (DTLS, SCTP) counts with the connection, for both paths alike.
template <typename Link> double bytesPerIdleConnection(int count) {
	using namespace std::chrono_literals;
	{
		Link warm; // the process's certificate, thread pool and first sockets
		warm.waitConnected();
	}
	std::this_thread::sleep_for(200ms);

	std::vector<std::unique_ptr<ReceivingPeer>> peers;
	for (int i = 0; i < count; ++i)
		peers.push_back(std::make_unique<ReceivingPeer>());
	std::this_thread::sleep_for(200ms);
	const size_t before = residentBytes();

	std::vector<std::unique_ptr<Link>> links;
	for (auto &peer : peers)
		links.push_back(std::make_unique<Link>(std::move(peer)));
	for (auto &link : links)
		if (!link->waitConnected())
			throw std::runtime_error("an idle connection did not come up");
	std::this_thread::sleep_for(1s);
	const size_t after = residentBytes();
	return (double(after) - double(before)) / count;
}

std::string selfPath() {
	char path[PATH_MAX];
	const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
	if (n <= 0)
		throw std::runtime_error("cannot find the benchmark's own executable");
	return std::string(path, size_t(n));
}

double measureInChild(const char *path) {
	const std::string command = "'" + selfPath() + "' " + idleConnectionsFlag + path + " " +
	                            std::to_string(idleConnections);
	FILE *child = popen(command.c_str(), "r");
	if (!child)
		throw std::runtime_error("cannot start the idle-connection process");
	double bytes = -1;
	const int read = std::fscanf(child, "%lf", &bytes);
	if (pclose(child) != 0 || read != 1)
		throw std::runtime_error("the idle-connection process failed");
	return bytes;
}

void idleMemory(benchmark::State &state, Path path) {
	for (auto _ : state) {
		try {
			const double bytes = measureInChild(path == Path::Pravik ? "pravik" : "bare");
			state.counters["KiB/connection"] = bytes / 1024;
			Results::instance().setIdleMemory(path, bytes, idleConnections);
		} catch (const std::exception &e) {
			state.SkipWithError(e.what());
			break;
		}
	}
}

} // namespace

int runIdleConnections(const std::string &path, int count) {
	try {
		const double bytes = path == "pravik" ? bytesPerIdleConnection<PravikLink>(count)
		                                      : bytesPerIdleConnection<BareLink>(count);
		std::printf("%.0f\n", bytes);
		std::fflush(stdout);
		return 0;
	} catch (const std::exception &e) {
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
}

BENCHMARK_CAPTURE(idleMemory, pravik, Path::Pravik)->Iterations(1)->Repetitions(1);
BENCHMARK_CAPTURE(idleMemory, bare_track, Path::Bare)->Iterations(1)->Repetitions(1);

} // namespace pravik::bench
