#include "options.hpp"

#include <cstdlib>
#include <string_view>

namespace {

const char *const usage =
    "usage: pravik-demo [--port N] [--hdr] [--withhold-first-keyframe] [--host-candidates]\n"
    "  --port N                   HTTP port on 127.0.0.1 (default 8080, 0 picks a free one)\n"
    "  --hdr                      send VP9 profile 2, 10-bit, BT.2020 PQ instead of VP8\n"
    "  --withhold-first-keyframe  send no key frame to a viewer until it asks for one\n"
    "  --host-candidates          pass this machine's candidates on as gathered instead of\n"
    "                             moving them to loopback\n";

bool parsePort(std::string_view text, int &port) {
	if (text.empty() || text.size() > 5)
		return false;
	int value = 0;
	for (char c : text) {
		if (c < '0' || c > '9')
			return false;
		value = value * 10 + (c - '0');
	}
	if (value > 65535)
		return false;
	port = value;
	return true;
}

} // namespace

std::variant<Options, UsageRequest> parseOptions(int argc, char **argv) {
	Options options;
	for (int i = 1; i < argc; ++i) {
		const std::string_view arg = argv[i];
		if (arg == "--help" || arg == "-h")
			return UsageRequest{usage, false};
		if (arg == "--hdr") {
			options.hdr = true;
		} else if (arg == "--withhold-first-keyframe") {
			options.withholdFirstKeyFrame = true;
		} else if (arg == "--host-candidates") {
			options.loopbackCandidates = false;
		} else if (arg == "--port" || arg.rfind("--port=", 0) == 0) {
			std::string_view value;
			if (arg == "--port") {
				if (i + 1 >= argc)
					return UsageRequest{std::string("--port needs a number\n") + usage, true};
				value = argv[++i];
			} else {
				value = arg.substr(7);
			}
			if (!parsePort(value, options.port))
				return UsageRequest{"not a port number: " + std::string(value) + "\n" + usage,
				                    true};
		} else {
			return UsageRequest{"unknown flag: " + std::string(arg) + "\n" + usage, true};
		}
	}
	return options;
}
