// Runs every benchmark, then prints the summary table. Unless told
// otherwise, each send benchmark is repeated five times.
#include "benchmarks.hpp"
#include "results.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Matches by prefix, so both "--flag=value" and a bare "--flag" count as given.
bool given(int argc, char **argv, std::string_view flag) {
	for (int i = 1; i < argc; ++i)
		if (std::string_view(argv[i]).rfind(flag, 0) == 0)
			return true;
	return false;
}

} // namespace

int main(int argc, char **argv) {
	using namespace pravik::bench;
	// The child-process mode is handled before benchmark::Initialize, so its flag never reaches
	// the argument check. The count is 100 when absent, and atoi gives 0 for text that is not a
	// number.
	if (argc >= 2 && std::string_view(argv[1]).rfind(idleConnectionsFlag, 0) == 0)
		return runIdleConnections(argv[1] + std::string_view(idleConnectionsFlag).size(),
		                          argc >= 3 ? std::atoi(argv[2]) : 100);

	std::vector<std::string> defaults;
	if (!given(argc, argv, "--benchmark_repetitions"))
		defaults.push_back("--benchmark_repetitions=5");
	if (!given(argc, argv, "--benchmark_display_aggregates_only"))
		defaults.push_back("--benchmark_display_aggregates_only=true");
	// Defaults go after the user's arguments. The strings in defaults must outlive args, which
	// points into them. The trailing nullptr keeps argv's terminator.
	std::vector<char *> args(argv, argv + argc);
	for (auto &d : defaults)
		args.push_back(d.data());
	int count = int(args.size());
	args.push_back(nullptr);

	benchmark::Initialize(&count, args.data());
	if (benchmark::ReportUnrecognizedArguments(count, args.data()))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	// The send benchmarks keep their connections between runs, so they are closed only after all
	// runs finish.
	releaseSendRig();
	Results::instance().printSummary(std::cout);
	benchmark::Shutdown();
	return 0;
}
