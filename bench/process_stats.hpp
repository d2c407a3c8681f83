// Clocks and memory figures of this process, read from the kernel.
#pragma once

#include <cstddef>

namespace pravik::bench {

// CPU time of the calling thread, in seconds.
double threadCpuSeconds();
// CPU time of every thread of the process together, in seconds.
double processCpuSeconds();
// Resident set size from /proc/self/statm, in bytes.
size_t residentBytes();

} // namespace pravik::bench
