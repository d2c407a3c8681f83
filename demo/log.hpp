// One line per event of note on standard output, whole lines only.
#pragma once

#include <string>

void note(const std::string &line);

// The local time of day as HH:MM:SS.mmm, as the log and the picture show it.
std::string wallClock();
