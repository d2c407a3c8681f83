/*
 * Collects benchmark outcomes in one process-wide object and prints them as a summary. A send
 * round brings one Pass per path for the same stream. addRound stores each pass and two ratios per
 * reference path: our sender CPU per megabit over the reference's, and the reference's throughput
 * over ours. Above 1, either ratio means the library costs more. Connect times and idle memory are
 * kept per path. Every method locks mMutex, so benchmark threads can record while others read.
 * printSummary reduces each series to medians and quartiles.
 */
#include "results.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

namespace pravik::bench {

namespace {

double median(std::vector<double> values) {
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	const size_t n = values.size();
	// An even count averages the two middle values, so {1, 3, 5, 7} gives 4.
	return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which `share` of the values lie (nearest rank).
double quantile(std::vector<double> values, double share) {
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	// The index rounds share × (n − 1) to the nearest rank. With 5 values and share 0.25, 0.25 × 4
	// + 0.5 = 1.5 truncates to index 1.
	return values[size_t(share * double(values.size() - 1) + 0.5)];
}

// Takes a plain function pointer, so only non-capturing extractors such as those below fit.
template <typename T> double medianOf(const std::vector<T> &items, double (*f)(const T &)) {
	std::vector<double> values;
	for (const auto &item : items)
		values.push_back(f(item));
	return median(values);
}

// Decimal megabits (1e6 bits); the rates below divide by the pass's measured wall or CPU seconds.
double megabits(const Pass &p) {
	return double(p.bytes) * 8 / 1e6;
}
double unitsPerSecond(const Pass &p) {
	return double(p.units) / p.wallSeconds;
}
double megabitsPerSecond(const Pass &p) {
	return megabits(p) / p.wallSeconds;
}
double senderMicrosPerMegabit(const Pass &p) {
	return p.senderCpuSeconds * 1e6 / megabits(p);
}
double megabitsPerCoreSecond(const Pass &p) {
	return megabits(p) / p.senderCpuSeconds;
}
double otherMicrosPerMegabit(const Pass &p) {
	return p.otherCpuSeconds * 1e6 / megabits(p);
}
double deliveredShare(const Pass &p) {
	// A pass with no packets counts as 0 % delivered rather than dividing by zero.
	return p.packets ? double(p.delivered) / double(p.packets) : 0;
}
double answerMs(const ConnectTimes &t) {
	return t.answerMs;
}
double connectedMs(const ConnectTimes &t) {
	return t.connectedMs;
}

const char *nameOf(Path path) {
	// Any path other than Pravik or Bare is named as the stock chain.
	return path == Path::Pravik ? "pravik" : path == Path::Bare ? "bare track" : "stock chain";
}
const char *nameOf(Stream stream) {
	return stream == Stream::Video ? "video" : "audio";
}

std::string line(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char *format, ...) {
	// vsnprintf cuts output longer than 255 characters.
	char buffer[256];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buffer, sizeof buffer, format, args);
	va_end(args);
	return std::string(buffer) + "\n";
}

} // namespace

Results &Results::instance() {
	// A function-local static, built on first use; C++ makes its initialisation thread-safe.
	static Results results;
	return results;
}

void Results::addRound(Stream stream, const Pass &ours, const Pass &bare, const Pass &stock) {
	std::lock_guard lock(mMutex);
	mPasses[{stream, Path::Pravik}].push_back(ours);
	// The pairs let bare and stock go through one loop. The references point at the caller's
	// passes only for its duration.
	const std::pair<Path, const Pass &> references[] = {{Path::Bare, bare}, {Path::Stock, stock}};
	for (const auto &[path, reference] : references) {
		mPasses[{stream, path}].push_back(reference);
		mCpuRatios[{stream, path}].push_back(senderMicrosPerMegabit(ours) /
		                                     senderMicrosPerMegabit(reference));
		mWallRatios[{stream, path}].push_back(megabitsPerSecond(reference) /
		                                      megabitsPerSecond(ours));
	}
}

void Results::addConnect(Path path, const ConnectTimes &times) {
	std::lock_guard lock(mMutex);
	mConnects[path].push_back(times);
}

void Results::setIdleMemory(Path path, double bytesPerConnection, size_t connections) {
	std::lock_guard lock(mMutex);
	mIdleBytes[path] = bytesPerConnection;
	// One connection count serves both paths; the last call sets it.
	mIdleConnections = connections;
}

void Results::printSummary(std::ostream &out) const {
	std::lock_guard lock(mMutex);
	out << "\n== Summary (medians over passes; " << std::thread::hardware_concurrency()
	    << " hardware threads) ==\n\n";

	// The send table and the ratios print only when at least one send round was recorded.
	if (!mPasses.empty()) {
		out << line("%-6s %-11s %6s %10s %9s %12s %12s %13s %10s", "stream", "path", "passes",
		            "units/s", "Mbit/s", "CPU us/Mbit", "Mbit/s/core", "recv us/Mbit", "delivered");
		for (Stream stream : {Stream::Video, Stream::Audio}) {
			for (Path path : {Path::Pravik, Path::Bare, Path::Stock}) {
				const auto found = mPasses.find({stream, path});
				if (found == mPasses.end())
					continue;
				const auto &p = found->second;
				out << line("%-6s %-11s %6zu %10.0f %9.1f %12.1f %12.1f %13.1f %9.1f%%",
				            nameOf(stream), nameOf(path), p.size(), medianOf(p, unitsPerSecond),
				            medianOf(p, megabitsPerSecond), medianOf(p, senderMicrosPerMegabit),
				            medianOf(p, megabitsPerCoreSecond), medianOf(p, otherMicrosPerMegabit),
				            100 * medianOf(p, deliveredShare));
			}
		}
		out << "\n";
		for (Stream stream : {Stream::Video, Stream::Audio}) {
			for (Path path : {Path::Bare, Path::Stock}) {
				const auto cpu = mCpuRatios.find({stream, path});
				if (cpu == mCpuRatios.end())
					continue;
				// at() relies on addRound filling both ratio maps for every key it touches.
				const auto &wall = mWallRatios.at({stream, path});
				const double ratio = median(cpu->second);
				out << line("%s: pravik / %s, per round: sender CPU per Mbit %.3f (middle half "
				            "%.3f-%.3f), wall time per Mbit %.3f",
				            nameOf(stream), nameOf(path), ratio, quantile(cpu->second, 0.25),
				            quantile(cpu->second, 0.75), median(wall));
				// Only the bare track is held to the 5 % goal; the stock chain is shown for
				// comparison.
				if (path == Path::Bare)
					out << line("  goal over the bare track (the floor) <= 1.05: %s",
					            ratio <= 1.05 ? "met" : "NOT MET");
			}
		}
		out << "(bare track: finished RTP packets, the floor; stock chain: libdatachannel's "
		       "own packetizer, SR reporter, NACK responder and PLI handler on the same "
		       "bytes;\n recv us/Mbit: every thread but the sender's, mostly the receiving "
		       "peer's SRTP and delivery)\n\n";
	}

	// Paths with no connect runs print no line; each line shows how many runs its medians cover.
	for (const auto &[path, times] : mConnects)
		out << line("connect, %-10s: create -> answer %.2f ms, create -> connected %.2f ms "
		            "(medians of %zu)",
		            nameOf(path), medianOf(times, answerMs), medianOf(times, connectedMs),
		            times.size());
	for (const auto &[path, bytes] : mIdleBytes)
		out << line("idle, %-10s: %.0f KiB resident per connection (%zu idle connections, "
		            "receiving peers' connected state included)",
		            nameOf(path), bytes / 1024, mIdleConnections);
}

} // namespace pravik::bench
