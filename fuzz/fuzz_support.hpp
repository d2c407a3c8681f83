// Shared by the fuzz targets: a host callback that keeps nothing, and the
// captured offers that seed the corpora.
#pragma once

#include "pravik_rtc.h"

#include <string>

namespace pravik::fuzz {

void ignoreEvent(void *userData, int32_t kind, const char *a, const char *b);

// At exit, waits for libdatachannel to finish closing every connection and to
// stop its threads, so that LeakSanitizer's check at exit sees a process at
// rest rather than threads caught in the middle of their work.
void settleAtExit();

// A captured browser offer from tests/fixtures/offers/, its candidate lines removed so
// that the connection only ever learns what the fuzz input gives it.
std::string capturedOffer(const std::string &name);

} // namespace pravik::fuzz
