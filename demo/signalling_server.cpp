/*
 * Serves the viewer page and a small JSON signalling API over HTTP on loopback. Each route goes to
 * a member handler, which looks up the viewer by its session query parameter. bind must succeed
 * before serve, which blocks in httplib's listen loop until stop is called from another thread.
 * Replies are JSON marked no-store, and errors are an object with an error text and a 4xx status.
 */
#include "signalling_server.hpp"

#include "json.hpp"
#include "log.hpp"
#include "viewer_page.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char *loopback = "127.0.0.1";
constexpr int longestPollMs = 15000;
constexpr int workerThreads = 64; // each long poll and keep-alive connection holds one
// httplib refuses request bodies larger than 1 MiB.
constexpr size_t maxBody = 1 << 20;
constexpr int maxStatsDepth = 64;

void replyJson(httplib::Response &res, const Json &body, int status = 200) {
	res.status = status;
	res.set_header("Cache-Control", "no-store");
	res.set_content(jsonText(body), "application/json");
}

void replyError(httplib::Response &res, int status, const std::string &why) {
	replyJson(res, {{"error", why}}, status);
}

void page(const httplib::Request &, httplib::Response &res) {
	res.set_header("Cache-Control", "no-store");
	res.set_content(viewerPage, "text/html; charset=utf-8");
}

// A small decimal query parameter, or `fallback` when it is missing or not one.
int number(const std::string &text, int fallback) {
	// Nine digits at most keeps stoi within int range. A sign, a space or any other character
	// gives the fallback, so "-5" yields the fallback.
	if (text.empty() || text.size() > 9 ||
	    text.find_first_not_of("0123456789") != std::string::npos)
		return fallback;
	return std::stoi(text);
}

// httplib only says that binding failed; ask the kernel why.
std::string bindProblem(int port) {
	const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	if (fd < 0)
		return std::strerror(errno);
	const int on = 1;
	::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_port = htons(static_cast<uint16_t>(port));
	::inet_pton(AF_INET, loopback, &addr.sin_addr);
	std::string why;
	// Binding and listening on a throwaway socket reproduces the failure with errno set. The
	// socket is closed either way.
	if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
		why = errno == EADDRINUSE ? "the port is already in use" : std::strerror(errno);
	else if (::listen(fd, 1) != 0)
		why = errno == EADDRINUSE ? "the port is already in use" : std::strerror(errno);
	::close(fd);
	// If the probe succeeds, the port was free by then, so the text reports an unknown reason.
	return why.empty() ? "unknown reason" : why;
}

} // namespace

SignallingServer::SignallingServer(Viewers &viewers, const Streamer &streamer, bool hdr)
    : mViewers(viewers), mStreamer(streamer), mHdr(hdr) {
	// httplib calls this factory for its task queue, so each request runs on one of workerThreads
	// pooled threads.
	mServer.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
	mServer.set_payload_max_length(maxBody);
	// httplib's default adds SO_REUSEPORT, which would let a second demo share the
	// port and take half of the requests instead of failing to start.
	mServer.set_socket_options([](socket_t sock) {
		const int on = 1;
		::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
	});
	routes();
}

int SignallingServer::bind(int port, std::string &why) {
	if (port == 0) {
		// Port 0 lets httplib pick a free port. The chosen port is returned so that main can print
		// it.
		const int chosen = mServer.bind_to_any_port(loopback);
		if (chosen <= 0)
			why = bindProblem(0);
		return chosen > 0 ? chosen : -1;
	}
	if (!mServer.bind_to_port(loopback, port)) {
		why = bindProblem(port);
		return -1;
	}
	return port;
}

void SignallingServer::serve() {
	// Blocks until stop() is called, which main's signal thread does.
	mServer.listen_after_bind();
}

void SignallingServer::stop() {
	mServer.stop();
}

std::shared_ptr<Viewer> SignallingServer::viewerOf(const Request &req, Response &res) {
	const int id = number(req.get_param_value("session"), -1);
	// A missing or malformed session value maps to -1 and is never looked up.
	const std::shared_ptr<Viewer> viewer = id < 0 ? nullptr : mViewers.find(id);
	if (!viewer)
		replyError(res, 404, "unknown session");
	else
		viewer->touch();
	return viewer;
}

void SignallingServer::routes() {
	auto to = [this](void (SignallingServer::*handler)(const Request &, Response &)) {
		return [this, handler](const Request &req, Response &res) { (this->*handler)(req, res); };
	};
	mServer.Get("/", page);
	mServer.Get("/favicon.ico", [](const Request &, Response &res) { res.status = 204; });
	mServer.Post("/offer", to(&SignallingServer::offer));
	mServer.Get("/events", to(&SignallingServer::events));
	mServer.Post("/candidate", to(&SignallingServer::candidate));
	mServer.Post("/stats", to(&SignallingServer::stats));
	mServer.Post("/bye", to(&SignallingServer::bye));
	mServer.Get("/status", to(&SignallingServer::status));
}

void SignallingServer::offer(const Request &req, Response &res) {
	// Only a body that contains the SDP version line is passed on to Viewers::open.
	if (req.body.find("v=0") == std::string::npos)
		return replyError(res, 400, "the body is not an SDP offer");
	const auto viewer = mViewers.open(req.body);
	const std::string error = viewer->error();
	// The session id is returned even when opening failed. In that case the status is 422 and the
	// reply carries the error text.
	replyJson(res, {{"session", viewer->id()}, {"hdr", mHdr}, {"error", error}},
	          error.empty() ? 200 : 422);
}

// A long poll for the viewer's events from index `since` on.
void SignallingServer::events(const Request &req, Response &res) {
	const auto viewer = viewerOf(req, res);
	if (!viewer)
		return;
	// Without since, the poll starts from index 0. wait is capped at 15 s, so wait=60000 waits
	// 15000 ms.
	const auto from = static_cast<size_t>(number(req.get_param_value("since"), 0));
	const int waitMs = std::min(number(req.get_param_value("wait"), longestPollMs), longestPollMs);
	replyJson(res, viewer->eventsSince(from, std::chrono::milliseconds(waitMs)));
}

void SignallingServer::candidate(const Request &req, Response &res) {
	const auto viewer = viewerOf(req, res);
	if (!viewer)
		return;
	const std::string candidate = req.get_param_value("candidate");
	// An empty candidate marks the end of the page's candidates and is acknowledged without being
	// passed on.
	if (candidate.empty())
		return replyJson(res, Json::object()); // end of candidates: nothing to tell the library
	std::string why;
	if (!viewer->addCandidate(candidate, req.get_param_value("mid"), why))
		return replyError(res, 422, why);
	replyJson(res, Json::object());
}

// The page's getStats() figures, kept for /status.
void SignallingServer::stats(const Request &req, Response &res) {
	const auto viewer = viewerOf(req, res);
	if (!viewer)
		return;
	// Writing a value out recurses: refuse nesting far beyond what getStats() makes.
	bool tooDeep = false;
	// The callback only flags depths beyond the limit and lets parsing continue. With exceptions
	// off, a malformed body yields a discarded value instead of throwing.
	Json stats = Json::parse(
	    req.body,
	    [&tooDeep](int depth, Json::parse_event_t, Json &) {
		    tooDeep = tooDeep || depth > maxStatsDepth;
		    return true;
	    },
	    false);
	if (stats.is_discarded() || tooDeep)
		return replyError(res, 400, "the body is not JSON");
	viewer->storeStats(std::move(stats));
	replyJson(res, Json::object());
}

void SignallingServer::bye(const Request &req, Response &res) {
	const auto viewer = viewerOf(req, res);
	if (!viewer)
		return;
	// A repeated bye for a viewer that is already leaving is acknowledged without calling leave
	// again.
	if (!viewer->isLeaving())
		viewer->leave("page closed");
	replyJson(res, Json::object());
}

void SignallingServer::status(const Request &, Response &res) {
	// Needs no session: it reports the stream and the viewers in one reply.
	replyJson(res, {{"stream", mStreamer.status()}, {"viewers", mViewers.status()}});
}
