// Relay-only against a real TURN server (coturn) on 127.0.0.1: every datagram
// the peer gets from the library comes from the TURN relay, and without a
// working relay the connection fails instead of going direct. The loopback
// relay in front of the peer records each library address that reached it.
#include "live_fixture.hpp"
#include "turn_server.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

// One ICE server entry; a null user name or password keeps the URL's.
struct Entry {
	std::string url;
	const char *username = nullptr;
	const char *password = nullptr;
};

class RelayConnection {
public:
	RelayConnection(bool relayOnly, const std::vector<Entry> &entries) {
		// A library checking from its own socket would get its answers, and connect.
		remote.relay().answerBeforeCandidate();
		std::vector<pravik_rtc_ice_server> servers;
		for (const auto &e : entries)
			servers.push_back({e.url.c_str(), e.username, e.password});
		handle = pravik_rtc_create(remote.offer().c_str(), 0, relayOnly ? 1 : 0, servers.data(),
		                           int32_t(servers.size()), &log, HostLog::callback);
	}
	~RelayConnection() { pravik_rtc_delete(handle); }

	bool connect() { return handle && remote.connect(handle, log); }

	// Relays the signalling until the host reports a state; that state.
	std::optional<std::string> firstState(std::chrono::milliseconds timeout) {
		if (!handle || !remote.exchangeUntil(
		                   handle, log,
		                   [](const std::vector<HostEvent> &all) {
			                   return std::any_of(all.begin(), all.end(), [](const HostEvent &e) {
				                   return e.kind == PRAVIK_RTC_EVENT_STATE;
			                   });
		                   },
		                   timeout))
			return std::nullopt;
		for (const auto &e : log.events())
			if (e.kind == PRAVIK_RTC_EVENT_STATE)
				return e.a;
		return std::nullopt;
	}

	// The library's candidates as issued to the host.
	std::vector<rtc::Candidate> candidates() const {
		std::vector<rtc::Candidate> issued;
		for (const auto &e : log.events())
			if (e.kind == PRAVIK_RTC_EVENT_CANDIDATE) {
				issued.emplace_back(e.a, e.b);
				issued.back().resolve(rtc::Candidate::ResolveMode::Simple); // numeric: no lookup
			}
		return issued;
	}

	// The library's side of the pair the peer selected.
	std::optional<rtc::Candidate> peerSelectedRemote() {
		rtc::Candidate local, remoteCandidate;
		if (!remote.pc().getSelectedCandidatePair(&local, &remoteCandidate))
			return std::nullopt;
		return remoteCandidate;
	}

	RemotePeer remote;
	HostLog log;
	pravik_rtc_peer *handle = nullptr;
};

// Video, audio and playback text reach the peer.
void expectMediaArrives(RelayConnection &c) {
	const std::vector<uint8_t> frame(3000, 0x5A), opus = {0xFC, 1, 2, 3};
	ASSERT_EQ(pravik_rtc_send(c.handle, 1, frame.data(), int(frame.size()), 0), 0);
	ASSERT_EQ(pravik_rtc_send(c.handle, 0, opus.data(), int(opus.size()), 0), 0);
	ASSERT_EQ(pravik_rtc_playback(c.handle, "through the relay"), 0);
	EXPECT_TRUE(c.remote.waitForVideo([](const auto &p) { return !rtpOnly(p).empty(); }));
	EXPECT_TRUE(c.remote.waitForAudio([](const auto &p) { return !rtpOnly(p).empty(); }));
	ASSERT_TRUE(c.remote.waitForPlayback(1));
	EXPECT_EQ(std::get<std::string>(c.remote.playbackMessages().at(0)), "through the relay");
}

// Every datagram from the library reached the peer from `port` alone.
void expectOnlySource(const LoopbackRelay &relay, uint16_t port) {
	const auto sources = relay.librarySources();
	ASSERT_FALSE(sources.empty());
	for (const auto &[source, count] : sources)
		EXPECT_EQ(source, port) << count << " datagrams from port " << source;
}

} // namespace

// -- relay-only through a working relay ---------------------------------------

struct CredentialCase {
	const char *name;
	std::string urlCredentials; // "user:pass" in the URL, or ""
	const char *username;       // the entry's
	const char *password;
};

void PrintTo(const CredentialCase &c, std::ostream *out) {
	*out << c.name;
}

class RelayOnlyConnects : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(RelayOnlyConnects, ThePeerHearsOnlyTheTurnRelay) {
	TurnServer turn;
	const auto &c = GetParam();
	RelayConnection connection(true, {{turn.url(c.urlCredentials), c.username, c.password}});
	ASSERT_NE(connection.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(connection.connect());

	const auto issued = connection.candidates();
	ASSERT_FALSE(issued.empty());
	for (const auto &candidate : issued)
		EXPECT_EQ(candidate.type(), rtc::Candidate::Type::Relayed) << candidate;
	// The peer selected the library's relay candidate (seen as peer-reflexive
	// when a check through the relay came before the candidate), not another
	// library address.
	const auto selected = connection.peerSelectedRemote();
	ASSERT_TRUE(selected);
	EXPECT_EQ(selected->port(), connection.remote.relay().libraryCandidatePortForPeer())
	    << *selected;

	expectMediaArrives(connection);
	// The relay candidate names the TURN server's relayed address.
	expectOnlySource(connection.remote.relay(), connection.remote.relay().libraryCandidatePort());
	EXPECT_NE(connection.remote.relay().libraryCandidatePort(), turn.port());
}

std::string user() {
	return TurnServer::user;
}
std::string both() {
	return user() + ":" + TurnServer::password;
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, RelayOnlyConnects,
    ::testing::Values(
        CredentialCase{"EntryCredentials", "", TurnServer::user, TurnServer::password},
        CredentialCase{"UrlCredentialsAlone", both(), nullptr, nullptr},
        CredentialCase{"EntryCredentialsReplaceWrongUrlOnes", "intruder:guess", TurnServer::user,
                       TurnServer::password},
        CredentialCase{"NullUserNameKeepsTheUrls", user() + ":guess", nullptr,
                       TurnServer::password},
        CredentialCase{"NullPasswordKeepsTheUrls", "intruder:" + std::string(TurnServer::password),
                       TurnServer::user, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// -- relay-only without a working relay ---------------------------------------

enum class Relay { WrongPassword, NotConfigured, NotListening };

const char *nameOf(Relay relay) {
	switch (relay) {
	case Relay::WrongPassword:
		return "WrongPassword";
	case Relay::NotConfigured:
		return "NotConfigured";
	default:
		return "NotListening";
	}
}

void PrintTo(Relay relay, std::ostream *out) {
	*out << nameOf(relay);
}

class RelayOnlyWithoutRelay : public ::testing::TestWithParam<Relay> {};

TEST_P(RelayOnlyWithoutRelay, FailsAndNeverSendsFromItsOwnAddress) {
	TurnServer turn;
	std::vector<Entry> entries;
	switch (GetParam()) {
	case Relay::WrongPassword: // the entry's password replaces the URL's right one
		entries.push_back({turn.url(both()), nullptr, "guess"});
		break;
	case Relay::NotConfigured:
		break;
	case Relay::NotListening:
		entries.push_back({"turn:127.0.0.1:" + std::to_string(freeUdpPort()), TurnServer::user,
		                   TurnServer::password});
		break;
	}
	RelayConnection connection(true, entries);
	ASSERT_NE(connection.handle, nullptr) << pravik_rtc_error();

	// Generous: the agent gives up its TURN server after its retransmissions.
	EXPECT_EQ(connection.firstState(120s), std::optional<std::string>("failed"));
	EXPECT_EQ(connection.log.count(PRAVIK_RTC_EVENT_STATE), 1u);
	EXPECT_TRUE(connection.candidates().empty());
	EXPECT_NE(connection.remote.pc().state(), rtc::PeerConnection::State::Connected);
	EXPECT_TRUE(connection.remote.relay().librarySources().empty())
	    << "a datagram from the library's own address reached the peer";
}

INSTANTIATE_TEST_SUITE_P(Relays, RelayOnlyWithoutRelay,
                         ::testing::Values(Relay::WrongPassword, Relay::NotConfigured,
                                           Relay::NotListening),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

// -- relay allowed, not required -----------------------------------------------

TEST(RelayAllowed, HostCandidatesAndTheDirectPath) {
	TurnServer turn;
	RelayConnection connection(false, {{turn.url(), TurnServer::user, TurnServer::password}});
	ASSERT_NE(connection.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(connection.connect());

	// The peer was given a host candidate (the loopback relay passes one
	// candidate on) and selected it; that socket carried the media.
	const auto &relay = connection.remote.relay();
	const auto issued = connection.candidates();
	EXPECT_TRUE(std::any_of(issued.begin(), issued.end(), [&](const rtc::Candidate &c) {
		return c.type() == rtc::Candidate::Type::Host && c.port() == relay.libraryCandidatePort();
	}));
	const auto selected = connection.peerSelectedRemote();
	ASSERT_TRUE(selected);
	EXPECT_EQ(selected->port(), relay.libraryCandidatePortForPeer()) << *selected;
	expectMediaArrives(connection);
	EXPECT_GT(relay.librarySources()[relay.libraryCandidatePort()], 0u);
}
