// What the benchmarks measured, kept for the one summary table at the end.
#pragma once

#include "links.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

namespace pravik::bench {

// Stock: libdatachannel's own handler chain of the same jobs as ours.
enum class Path { Pravik, Bare, Stock };
enum class Stream { Video, Audio };

// One pass of a stream sample through one send path.
struct Pass {
	size_t units = 0;
	size_t bytes = 0; // encoded bytes handed to the path
	uint64_t packets = 0;
	uint64_t delivered = 0;      // RTP packets the receiving peer counted
	double wallSeconds = 0;      // the send calls, back to back
	double senderCpuSeconds = 0; // the sending thread during the calls
	double otherCpuSeconds = 0;  // every other thread until the peer had it all
};

class Results {
public:
	static Results &instance();

	// One pass of each path, run back to back.
	void addRound(Stream stream, const Pass &ours, const Pass &bare, const Pass &stock);
	void addConnect(Path path, const ConnectTimes &times);
	void setIdleMemory(Path path, double bytesPerConnection, size_t connections);

	void printSummary(std::ostream &out) const;

private:
	mutable std::mutex mMutex;
	std::map<std::pair<Stream, Path>, std::vector<Pass>> mPasses;
	// ours / the reference path, per round
	std::map<std::pair<Stream, Path>, std::vector<double>> mCpuRatios;
	std::map<std::pair<Stream, Path>, std::vector<double>> mWallRatios;
	std::map<Path, std::vector<ConnectTimes>> mConnects;
	std::map<Path, double> mIdleBytes;
	size_t mIdleConnections = 0;
};

} // namespace pravik::bench
