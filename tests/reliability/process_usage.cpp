#include "process_usage.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which these need.
#include <psapi.h>
#include <tlhelp32.h>
#elif defined(__APPLE__)
#include <libproc.h>
#include <mach/mach.h>
#include <malloc/malloc.h>
#include <unistd.h>
#else
#include <dirent.h>
#include <malloc.h>
#endif
#ifndef _WIN32
#include <time.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#if !defined(_WIN32) && !defined(__APPLE__)
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#endif

namespace pravik::test {

namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
// CPU time by one of the POSIX CPU clocks.
static double seconds(clockid_t clock) {
	timespec ts{};
	clock_gettime(clock, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

#endif

bool sameCounts(const ProcessUsage &a, const ProcessUsage &b) {
	return a.fds == b.fds && a.threads == b.threads;
}

// "RTC worker x8, main"
std::string counted(const std::map<std::string, int> &names) {
	std::ostringstream text;
	for (const auto &[name, count] : names)
		text << (text.tellp() > 0 ? ", " : "") << name
		     << (count > 1 ? " x" + std::to_string(count) : "");
	return text.str();
}

#ifdef _WIN32

// On Windows the figures come from the system: the handle count stands for
// descriptors (sockets, events and threads are all handles), threads come from
// a Toolhelp snapshot, the working set is the resident size and the private
// commit charge stands for the heap, which Windows does not total by
// allocation. Wine (8) reports the threads and a working set (its own Linux
// process's), but a handle count and private commit of 0, so under Wine only
// the thread count is checked for real.

template <typename Visit> void eachOwnThread(Visit &&visit) {
	const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
	if (snapshot == INVALID_HANDLE_VALUE)
		return;
	const DWORD self = GetCurrentProcessId();
	THREADENTRY32 entry{};
	entry.dwSize = sizeof entry;
	for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
		if (entry.th32OwnerProcessID == self)
			visit(entry.th32ThreadID);
	CloseHandle(snapshot);
}

// libdatachannel names its threads with SetThreadDescription where it exists.
std::string threadName(DWORD id) {
	using Describe = HRESULT(WINAPI *)(HANDLE, PWSTR *);
	static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void *>(
	    GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
	std::string name = "thread";
	const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
	if (!thread)
		return name;
	PWSTR wide = nullptr;
	if (describe && SUCCEEDED(describe(thread, &wide)) && wide && *wide) {
		name.clear();
		for (const wchar_t *c = wide; *c; ++c)
			name += *c < 0x80 ? char(*c) : '?';
	}
	if (wide)
		LocalFree(wide);
	CloseHandle(thread);
	return name;
}

} // namespace

ProcessUsage ProcessUsage::now() {
	ProcessUsage usage;
	DWORD handles = 0;
	if (GetProcessHandleCount(GetCurrentProcess(), &handles))
		usage.fds = handles;
	eachOwnThread([&](DWORD) { ++usage.threads; });
	PROCESS_MEMORY_COUNTERS_EX memory{};
	memory.cb = sizeof memory;
	if (GetProcessMemoryInfo(GetCurrentProcess(),
	                         reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof memory)) {
		usage.rssKiB = memory.WorkingSetSize / 1024;
		usage.heapKiB = memory.PrivateUsage / 1024;
	}
	return usage;
}

static std::map<std::string, int> threadNameCounts() {
	std::map<std::string, int> names;
	eachOwnThread([&](DWORD id) { ++names[threadName(id)]; });
	return names;
}

static double seconds(const FILETIME &kernel, const FILETIME &user) {
	const auto ticks = [](const FILETIME &t) {
		return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
	};
	return (ticks(kernel) + ticks(user)) / 1e7; // 100 ns ticks
}

double processCpuSeconds() {
	FILETIME created, exited, kernel, user;
	if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
		return 0;
	return seconds(kernel, user);
}

double threadCpuSeconds() {
	FILETIME created, exited, kernel, user;
	if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
		return 0;
	return seconds(kernel, user);
}

double threadsCpuSeconds(const std::string &name) {
	double total = 0;
	eachOwnThread([&](DWORD id) {
		if (threadName(id) != name)
			return;
		const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
		FILETIME created, exited, kernel, user;
		if (thread && GetThreadTimes(thread, &created, &exited, &kernel, &user))
			total += seconds(kernel, user);
		if (thread)
			CloseHandle(thread);
	});
	return total;
}

bool residentFollowsHeap() {
	return true;
}

#elif defined(__APPLE__)

// On macOS the figures come from the kernel: the descriptor table through
// libproc, the threads and the resident size from the task, and the heap from
// malloc's zones, all of them (AddressSanitizer's own zone when it is on).

template <typename Visit> void eachOwnThread(Visit &&visit) {
	thread_act_array_t threads = nullptr;
	mach_msg_type_number_t count = 0;
	if (task_threads(mach_task_self(), &threads, &count) != KERN_SUCCESS)
		return;
	for (mach_msg_type_number_t i = 0; i < count; ++i) {
		visit(threads[i]);
		mach_port_deallocate(mach_task_self(), threads[i]);
	}
	vm_deallocate(mach_task_self(), reinterpret_cast<vm_address_t>(threads),
	              count * sizeof *threads);
}

// libdatachannel names its threads with pthread_setname_np.
std::string threadName(thread_act_t thread) {
	thread_extended_info_data_t info{};
	mach_msg_type_number_t count = THREAD_EXTENDED_INFO_COUNT;
	if (thread_info(thread, THREAD_EXTENDED_INFO, reinterpret_cast<thread_info_t>(&info), &count) !=
	    KERN_SUCCESS)
		return "thread";
	return std::string(info.pth_name, strnlen(info.pth_name, sizeof info.pth_name));
}

size_t openDescriptors() {
	// Asked without a buffer, the kernel answers with room to spare.
	const int room = proc_pidinfo(getpid(), PROC_PIDLISTFDS, 0, nullptr, 0);
	if (room <= 0)
		return 0;
	std::vector<proc_fdinfo> fds(size_t(room) / PROC_PIDLISTFD_SIZE);
	const int used = proc_pidinfo(getpid(), PROC_PIDLISTFDS, 0, fds.data(),
	                              int(fds.size() * PROC_PIDLISTFD_SIZE));
	return used > 0 ? size_t(used) / PROC_PIDLISTFD_SIZE : 0;
}

} // namespace

ProcessUsage ProcessUsage::now() {
	ProcessUsage usage;
	usage.fds = openDescriptors();
	eachOwnThread([&](thread_act_t) { ++usage.threads; });
	mach_task_basic_info_data_t task{};
	mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
	if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&task),
	              &count) == KERN_SUCCESS)
		usage.rssKiB = task.resident_size / 1024;
	malloc_statistics_t heap{};
	malloc_zone_statistics(nullptr, &heap);
	usage.heapKiB = heap.size_in_use / 1024;
	return usage;
}

static std::map<std::string, int> threadNameCounts() {
	std::map<std::string, int> names;
	eachOwnThread([&](thread_act_t thread) { ++names[threadName(thread)]; });
	return names;
}

double threadsCpuSeconds(const std::string &name) {
	double total = 0;
	eachOwnThread([&](thread_act_t thread) {
		thread_basic_info_data_t info{};
		mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
		if (threadName(thread) == name &&
		    thread_info(thread, THREAD_BASIC_INFO, reinterpret_cast<thread_info_t>(&info),
		                &count) == KERN_SUCCESS)
			total += info.user_time.seconds + info.system_time.seconds +
			         (info.user_time.microseconds + info.system_time.microseconds) / 1e6;
	});
	return total;
}

// Sanitizer builds are not made for macOS here.
bool residentFollowsHeap() {
	return true;
}

#else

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

} // namespace

ProcessUsage ProcessUsage::now() {
	ProcessUsage usage;
	usage.fds = entriesIn("/proc/self/fd") - 1; // opendir's own descriptor is listed too
	usage.threads = entriesIn("/proc/self/task");
	usage.rssKiB = residentKiB();
	usage.heapKiB = allocatedKiB();
	return usage;
}

static std::map<std::string, int> threadNameCounts() {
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

bool residentFollowsHeap() {
	return !__sanitizer_get_current_allocated_bytes;
}

double threadsCpuSeconds(const std::string &name) {
	double total = 0;
	if (DIR *dir = opendir("/proc/self/task")) {
		while (const dirent *entry = readdir(dir)) {
			if (entry->d_name[0] == '.')
				continue;
			const std::string task = std::string("/proc/self/task/") + entry->d_name;
			std::ifstream comm(task + "/comm");
			std::string threadName;
			std::getline(comm, threadName);
			std::ifstream schedstat(task + "/schedstat");
			double nanoseconds = 0; // time on the CPU
			if (threadName == name && schedstat >> nanoseconds)
				total += nanoseconds / 1e9;
		}
		closedir(dir);
	}
	return total;
}

#endif

#ifndef _WIN32
double processCpuSeconds() {
	return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds() {
	return seconds(CLOCK_THREAD_CPUTIME_ID);
}

#endif

size_t threadsNamed(const std::string &name) {
	const auto names = threadNameCounts();
	const auto it = names.find(name);
	return it == names.end() ? 0 : size_t(it->second);
}

std::string threadNames() {
	return counted(threadNameCounts());
}

std::string ProcessUsage::describe() const {
	std::ostringstream text;
	text << fds << " fds, " << threads << " threads, " << rssKiB << " KiB resident, " << heapKiB
	     << " KiB allocated";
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
