// Time from create to the answer and to "connected", one connection at a
// time, for the library and for the bare reference answering the same offer.
#include "links.hpp"
#include "results.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace pravik::bench {

namespace {

constexpr int connections = 50;

// The first connections of a process pay for its certificate and threads.
template <typename Link> void warmUp() {
	static bool done = false;
	for (int i = 0; i < 2 && !done; ++i) {
		Link link;
		link.waitConnected();
	}
	done = true;
}

template <typename Link> void connectTimes(benchmark::State &state, Path path) {
	using namespace std::chrono_literals;
	warmUp<Link>();
	for (auto _ : state) {
		auto link = std::make_unique<Link>(); // the peer's offer is made before create
		if (!link->waitConnected()) {
			state.SkipWithError("a connection did not come up");
			break;
		}
		const ConnectTimes times = link->times();
		state.SetIterationTime(times.connectedMs / 1000);
		Results::instance().addConnect(path, times);
		state.PauseTiming();
		link.reset();
		std::this_thread::sleep_for(20ms); // let the close finish off the clock
		state.ResumeTiming();
	}
}

void connectPravik(benchmark::State &state, Path path) {
	connectTimes<PravikLink>(state, path);
}
void connectBare(benchmark::State &state, Path path) {
	connectTimes<BareLink>(state, path);
}

} // namespace

BENCHMARK_CAPTURE(connectPravik, pravik, Path::Pravik)
    ->Iterations(connections)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(connectBare, bare_track, Path::Bare)
    ->Iterations(connections)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace pravik::bench
