// Command-line flags of the demo host.
#pragma once

#include <string>
#include <variant>

struct Options {
	int port = 8080; // 0: any free port, printed at start
	bool hdr = false;
	bool withholdFirstKeyFrame = false;
	bool loopbackCandidates = true;
};

struct UsageRequest {
	std::string text;   // what to print
	bool error = false; // true when the flags were wrong
};

std::variant<Options, UsageRequest> parseOptions(int argc, char **argv);
