// pravik-demo: a host of the PravikDataChannel library that streams a live
// test pattern and tone to any browser that opens its page.
#include "log.hpp"
#include "options.hpp"
#include "signalling_server.hpp"
#include "streamer.hpp"
#include "viewers.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Blocks SIGINT and SIGTERM in every thread started after this, so that only
// the waiter below receives them and can stop the server in an orderly way.
sigset_t stopSignals() {
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
	return set;
}

} // namespace

int main(int argc, char **argv) {
	const auto parsed = parseOptions(argc, argv);
	if (const auto *usage = std::get_if<UsageRequest>(&parsed)) {
		std::fputs(usage->text.c_str(), usage->error ? stderr : stdout);
		return usage->error ? 2 : 0;
	}
	const Options options = std::get<Options>(parsed);
	const sigset_t signals = stopSignals();

	std::unique_ptr<Streamer> streamer;
	Viewers viewers({options.hdr, options.withholdFirstKeyFrame, options.loopbackCandidates},
	                [&streamer] {
		                if (streamer)
			                streamer->requestKeyFrame();
	                });
	try {
		streamer = std::make_unique<Streamer>(options.hdr, viewers);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "pravik-demo: %s\n", e.what());
		return 1;
	}

	SignallingServer server(viewers, *streamer, options.hdr);
	std::string why;
	const int port = server.bind(options.port, why);
	if (port < 0) {
		std::fprintf(stderr, "pravik-demo: cannot listen on 127.0.0.1:%d: %s\n", options.port,
		             why.c_str());
		if (options.port != 0)
			std::fprintf(stderr, "pravik-demo: choose another port with --port N\n");
		return 1;
	}

	std::thread waiter([signals, &server, &viewers] {
		int signal = 0;
		sigwait(&signals, &signal);
		note(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
		viewers.closeAll("host stopping"); // also ends the pages' long polls
		server.stop();
		sigwait(&signals, &signal);
		std::_Exit(1); // a second signal: the orderly stop is stuck
	});
	waiter.detach(); // it lives as long as the process: a signal may never come

	streamer->start();
	note(std::string("streaming ") + (options.hdr ? "VP9 profile 2, 10-bit BT.2020 PQ" : "VP8") +
	     " " + std::to_string(VideoEncoder::width) + "x" + std::to_string(VideoEncoder::height) +
	     " at " + std::to_string(VideoEncoder::fps) + " fps and a 48 kHz Opus tone" +
	     (options.withholdFirstKeyFrame ? "; first key frame withheld until asked" : ""));
	note("open http://127.0.0.1:" + std::to_string(port) + "/ in a browser on this machine");
	server.serve();

	streamer->stop();
	return 0; // viewers' connections are deleted as `viewers` goes
}
