#include "process_usage.hpp"

#include <dirent.h>
#include <malloc.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace pravik::test {

namespace {

using namespace std::chrono_literals;

size_t entriesIn(const char *path) {
	DIR *dir = opendir(path);
	if (!dir)
		return 0;
	size_t count = 0;
	while (const dirent *entry = readdir(dir))
		if (entry->d_name[0] != '.')
			++count;
	closedir(dir);
	return count;
}

size_t residentKiB() {
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stoul(line.substr(6));
	return 0;
}

// Bytes the program holds on the heap. ASan's allocator replaces malloc and
// keeps its own count; otherwise glibc's totals over all arenas, mmapped
// chunks included.
size_t allocatedKiB() {
	if (__sanitizer_get_current_allocated_bytes)
		return __sanitizer_get_current_allocated_bytes() / 1024;
	const struct mallinfo2 info = mallinfo2();
	return (info.uordblks + info.hblkhd) / 1024;
}

bool sameCounts(const ProcessUsage &a, const ProcessUsage &b) {
	return a.fds == b.fds && a.threads == b.threads;
}

} // namespace

ProcessUsage ProcessUsage::now() {
	ProcessUsage usage;
	usage.fds = entriesIn("/proc/self/fd") - 1; // opendir's own descriptor is listed too
	usage.threads = entriesIn("/proc/self/task");
	usage.rssKiB = residentKiB();
	usage.heapKiB = allocatedKiB();
	return usage;
}

std::string ProcessUsage::describe() const {
	std::ostringstream text;
	text << fds << " fds, " << threads << " threads, " << rssKiB << " KiB resident, " << heapKiB
	     << " KiB allocated";
	return text.str();
}

namespace {

std::map<std::string, int> countedThreadNames() {
	std::map<std::string, int> names;
	if (DIR *dir = opendir("/proc/self/task")) {
		while (const dirent *entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
			std::string name;
			std::getline(comm, name);
			++names[name];
		}
		closedir(dir);
	}
	return names;
}

} // namespace

size_t threadsNamed(const std::string &name) {
	const auto names = countedThreadNames();
	const auto it = names.find(name);
	return it == names.end() ? 0 : size_t(it->second);
}

std::string threadNames() {
	const auto names = countedThreadNames();
	std::ostringstream text;
	for (const auto &[name, count] : names)
		text << (text.tellp() > 0 ? ", " : "") << name
		     << (count > 1 ? " x" + std::to_string(count) : "");
	return text.str();
}

ProcessUsage waitForUsage(const std::function<bool(const ProcessUsage &)> &settled,
                          std::chrono::milliseconds timeout) {
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	ProcessUsage usage = ProcessUsage::now();
	while (!settled(usage) && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(50ms);
		usage = ProcessUsage::now();
	}
	return usage;
}

ProcessUsage restingUsage(std::chrono::milliseconds timeout) {
	const auto deadline = std::chrono::steady_clock::now() + timeout;
	ProcessUsage previous = ProcessUsage::now();
	for (;;) {
		std::this_thread::sleep_for(500ms);
		const ProcessUsage current = ProcessUsage::now();
		if (sameCounts(current, previous) || std::chrono::steady_clock::now() > deadline)
			return current;
		previous = current;
	}
}

} // namespace pravik::test
