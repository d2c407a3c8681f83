// Shared by the fuzz targets: a host callback that keeps nothing, and a
// process that settles before its leak check.
#pragma once

#include "pravik_rtc.h"

namespace pravik::fuzz {

void ignoreEvent(void *userData, int32_t kind, const char *a, const char *b);

// At exit, waits for libdatachannel to finish closing every connection and to
// stop its threads, so that LeakSanitizer's check at exit sees a process at
// rest rather than threads caught in the middle of their work.
void settleAtExit();

} // namespace pravik::fuzz
