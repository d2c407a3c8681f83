/*
 * Tests that destroying a Peer record detaches, closes and releases whatever libdatachannel
 * objects it holds, for each partial state create can leave it in. Built fills a Peer with a real
 * PeerConnection, track pairs and a playback channel. It attaches callbacks that append to a
 * shared Log, and keeps its own references so the objects can be inspected after peer.reset().
 * After the teardown the log must stay empty, each object must be closed with the test's reference
 * the only one left, and each packetization config must be freed. The key-frame relay must also
 * report nothing. A second test closes the same objects without the teardown and finds the closing
 * logged.
 */
#include "peer.hpp"
#include "receive_only_offer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pravik {
namespace {

// Everything a callback installed on the connection's objects reports.
struct Log {
	// Guards entries, which callbacks on other threads and the test thread both touch.
	std::mutex mutex;
	std::vector<std::string> entries;

	void add(std::string entry) {
		std::lock_guard lock(mutex);
		entries.push_back(std::move(entry));
	}
	void clear() {
		std::lock_guard lock(mutex);
		entries.clear();
	}
	std::vector<std::string> snapshot() {
		std::lock_guard lock(mutex);
		return entries;
	}
};

// Its destruction tells that the track's close has run to its end.
class CloseSignal final : public rtc::MediaHandler {
public:
	// Installed as each track's media handler; its destructor sets the flag once the track has let
	// the handler go.
	explicit CloseSignal(std::shared_ptr<std::atomic<bool>> gone) : mGone(std::move(gone)) {}
	~CloseSignal() override { *mGone = true; }

private:
	std::shared_ptr<std::atomic<bool>> mGone;
};

template <typename Predicate> bool eventually(Predicate done) {
	// Polls every 5 ms for up to 20 s, returning false on timeout.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

void logEvent(void *userData, int32_t kind, const char *, const char *) {
	static_cast<Log *>(userData)->add("host event " + std::to_string(kind));
}

// Which fields of the record are filled, in the order create fills them.
struct Parts {
	const char *name;
	// Which parts to fill; every part after pc requires the connection.
	bool pc, video, audio, channel;
};

// A record built on real libdatachannel objects, with extra references kept
// so that their state can be read after the teardown.
struct Built {
	Log log;
	std::unique_ptr<Peer> peer = std::make_unique<Peer>();
	std::shared_ptr<rtc::PeerConnection> pc;
	std::vector<std::shared_ptr<rtc::Track>> tracks;
	std::vector<std::shared_ptr<std::atomic<bool>>> tracksDone;
	std::shared_ptr<rtc::DataChannel> channel;
	std::vector<std::weak_ptr<rtc::RtpPacketizationConfig>> configs;
	std::function<void()> keyframe;

	explicit Built(const Parts &parts) {
		// Built before anything else, so even the empty record has a relay tied to the peer's
		// keyframeGate.
		keyframe = relayKeyframe(Host{logEvent, &log}, peer->keyframeGate);
		if (!parts.pc)
			return;
		rtc::Configuration settings;
		// Adding tracks and the channel then does not make the connection produce a description on
		// its own.
		settings.disableAutoNegotiation = true;
		pc = std::make_shared<rtc::PeerConnection>(settings);
		pc->onStateChange([this](rtc::PeerConnection::State s) {
			log.add("pc state " + std::to_string(static_cast<int>(s)));
		});
		pc->onIceStateChange([this](rtc::PeerConnection::IceState s) {
			log.add("pc ice state " + std::to_string(static_cast<int>(s)));
		});
		pc->onGatheringStateChange(
		    [this](rtc::PeerConnection::GatheringState) { log.add("pc gathering"); });
		pc->onSignalingStateChange(
		    [this](rtc::PeerConnection::SignalingState) { log.add("pc signaling"); });
		pc->onLocalDescription([this](rtc::Description) { log.add("pc description"); });
		pc->onLocalCandidate([this](rtc::Candidate) { log.add("pc candidate"); });
		peer->pc = pc;

		if (parts.video)
			addTrackPair(true);
		if (parts.audio)
			addTrackPair(false);
		if (parts.channel) {
			channel = test::openPlaybackChannel(*pc);
			watch(*channel, "channel");
			peer->playbackChannel = channel;
		}
	}

	void watch(rtc::Channel &object, const std::string &name) {
		object.onOpen([this, name] { log.add(name + " open"); });
		object.onClosed([this, name] { log.add(name + " closed"); });
		object.onError([this, name](std::string) { log.add(name + " error"); });
		object.onMessage([this, name](rtc::message_variant) { log.add(name + " message"); });
	}

	void addTrackPair(bool video) {
		const std::string name = video ? "video" : "audio";
		rtc::Description::Media section =
		    video ? static_cast<rtc::Description::Media>(rtc::Description::Video(name))
		          : static_cast<rtc::Description::Media>(rtc::Description::Audio(name));
		section.addRtpMap(
		    rtc::Description::Media::RtpMap(video ? "96 VP8/90000" : "111 opus/48000/2"));
		// SSRC 1 for video and 2 for audio, matching the packetization configs below.
		section.addSSRC(video ? 1 : 2, "pravik-preview", "pravik-preview", name);
		auto track = pc->addTrack(section);
		auto done = std::make_shared<std::atomic<bool>>(false);
		track->setMediaHandler(std::make_shared<CloseSignal>(done));
		watch(*track, name);
		auto config = std::make_shared<rtc::RtpPacketizationConfig>(
		    video ? 1 : 2, "pravik-preview", video ? 96 : 111, video ? 90000 : 48000);
		// Kept only weakly, so expired() later shows that the record dropped its references.
		configs.push_back(config);
		tracks.push_back(track);
		tracksDone.push_back(done);
		(video ? peer->videoTrack : peer->audioTrack) = track;
		(video ? peer->videoConfig : peer->audioConfig) = config;
	}
};

// Each entry adds one part, in the order create fills them.
const Parts partlyBuilt[] = {
    {"empty", false, false, false, false},
    {"connection only", true, false, false, false},
    {"connection and video pair", true, true, false, false},
    {"connection and audio pair", true, false, true, false},
    {"connection and both pairs", true, true, true, false},
    {"all six", true, true, true, true},
};

TEST(PeerTeardown, DetachesClosesAndReleasesWhateverWasBuilt) {
	for (const Parts &parts : partlyBuilt) {
		SCOPED_TRACE(parts.name);
		Built built(parts);
		// Before the teardown the relay must report, which shows the log and the gate work.
		built.keyframe();
		ASSERT_EQ(built.log.snapshot(), std::vector<std::string>{"host event 4"});
		built.log.clear();

		EXPECT_NO_THROW(built.peer.reset());

		// The connection is closed, and its closing reported nothing.
		if (built.pc) {
			EXPECT_EQ(built.pc->state(), rtc::PeerConnection::State::Closed);
			// Only Built's own reference remains.
			EXPECT_EQ(built.pc.use_count(), 1);
		}
		// Each track's close has run to its end: closed, chain dropped.
		for (size_t i = 0; i < built.tracks.size(); ++i) {
			EXPECT_TRUE(eventually([&] { return built.tracksDone[i]->load(); }));
			EXPECT_TRUE(built.tracks[i]->isClosed());
			EXPECT_EQ(built.tracks[i].use_count(), 1);
		}
		if (built.channel) {
			EXPECT_TRUE(eventually([&] { return built.channel->isClosed(); }));
			EXPECT_EQ(built.channel.use_count(), 1);
		}
		for (const auto &config : built.configs)
			EXPECT_TRUE(config.expired());

		// The key-frame relay in the video chain is shut as well.
		built.keyframe();
		EXPECT_EQ(built.log.snapshot(), std::vector<std::string>{});
	}
}

// Without the teardown, the same objects do report their closing: the log
// above would have caught callbacks left attached.
TEST(PeerTeardown, ClosingWithCallbacksAttachedIsVisible) {
	Built built(partlyBuilt[5]);
	// Closing directly, with every callback still attached.
	built.pc->close();
	for (size_t i = 0; i < built.tracks.size(); ++i)
		ASSERT_TRUE(eventually([&] { return built.tracksDone[i]->load(); }));
	const auto log = built.log.snapshot();
	// "pc state 5" is State::Closed as an int.
	for (const char *entry : {"pc state 5", "video closed", "audio closed", "channel closed"})
		EXPECT_NE(std::find(log.begin(), log.end(), entry), log.end()) << entry;
	built.peer->keyframeGate->close();
}

} // namespace
} // namespace pravik
