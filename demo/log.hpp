// One line per event of note on standard output, whole lines only.
#pragma once

#include <string>

void note(const std::string &line);
