// The HTTP side on 127.0.0.1: the viewer page, the offer/answer and candidate
// exchange, the page's getStats() reports, and /status for tests.
#pragma once

#include "streamer.hpp"
#include "viewers.hpp"

#include <httplib.h>

#include <string>

class SignallingServer {
public:
	SignallingServer(Viewers &viewers, const Streamer &streamer, bool hdr);

	// Binds 127.0.0.1:port (0: any free port). Returns the port, or -1 with why set.
	int bind(int port, std::string &why);
	void serve(); // until stop()
	void stop();

private:
	using Request = httplib::Request;
	using Response = httplib::Response;

	void routes();
	std::shared_ptr<Viewer> viewerOf(const Request &req, Response &res);

	void offer(const Request &req, Response &res);
	void events(const Request &req, Response &res);
	void candidate(const Request &req, Response &res);
	void stats(const Request &req, Response &res);
	void bye(const Request &req, Response &res);
	void status(const Request &req, Response &res);

	Viewers &mViewers;
	const Streamer &mStreamer;
	const bool mHdr;
	httplib::Server mServer;
};
