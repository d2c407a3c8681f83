/*
 * Parses the command line with getopt_long into Options, or into a UsageRequest that holds the
 * text to print and whether it reports a mistake. optind is reset to 1 before the scan starts.
 */
#include "options.hpp"

#include <getopt.h>

#include <string>
#include <string_view>

namespace {

// usage.txt, which scripts/demo prints too.
const char *const usage =
#include "usage.inc"
    ;

// Long-only flags take values from 256 up, so they cannot collide with any single-character
// option.
enum Flag { Port = 'p', Hdr = 256, Withhold, HostCandidates, Help = 'h' };

const option flags[] = {
    {"port", required_argument, nullptr, Port},
    {"hdr", no_argument, nullptr, Hdr},
    {"withhold-first-keyframe", no_argument, nullptr, Withhold},
    {"host-candidates", no_argument, nullptr, HostCandidates},
    {"help", no_argument, nullptr, Help},
    {nullptr, 0, nullptr, 0},
};

bool parsePort(std::string_view text, int &port) {
	// Allowing at most five digits keeps stoi from overflowing. The range check then rejects
	// values such as 70000.
	if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
		return false;
	const int value = std::stoi(std::string(text));
	if (value > 65535)
		return false;
	port = value;
	return true;
}

UsageRequest wrong(const std::string &why) {
	return UsageRequest{why + "\n" + usage, true};
}

} // namespace

std::variant<Options, UsageRequest> parseOptions(int argc, char **argv) {
	Options options;
	opterr = 0; // the messages below name the flag and add the usage
	optind = 1;
	for (;;) {
		// The index is kept before the call, because the call advances optind, and the error
		// messages quote the argument as typed.
		const int at = optind;
		// The leading colon makes getopt_long return ':' for a missing value instead of '?'.
		const int flag = getopt_long(argc, argv, ":h", flags, nullptr);
		if (flag == -1)
			break;
		switch (flag) {
		case Port:
			if (!parsePort(optarg, options.port))
				return wrong("not a port number: " + std::string(optarg));
			break;
		case Hdr:
			options.hdr = true;
			break;
		case Withhold:
			options.withholdFirstKeyFrame = true;
			break;
		case HostCandidates:
			options.loopbackCandidates = false;
			break;
		case Help:
			return UsageRequest{usage, false};
		case ':':
			return wrong(std::string(argv[at]) + " needs a value");
		default:
			return wrong("unknown flag: " + std::string(argv[at]));
		}
	}
	if (optind < argc)
		return wrong("unexpected argument: " + std::string(argv[optind]));
	return options;
}
