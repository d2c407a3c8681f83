// Video, audio and playback text sent from three host threads at once on one
// connection: every frame, Opus packet and text reaches the peer whole and in
// order, and no event is delivered on a thread that is inside a call. Run
// under ThreadSanitizer too, where it stands for the header's promise that the
// three may overlap.
#include "preview_slices.hpp"
#include "rtp_packet.hpp"
#include "watched_connection.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

using namespace pravik::test;
using namespace std::chrono_literals;

namespace {

constexpr size_t units = 120;

// Frame i: 1 to 3 slices of bytes that name the frame and their place.
std::vector<uint8_t> frame(size_t i) {
	std::vector<uint8_t> bytes(1 + (i * 701) % (3 * maxSlice));
	for (size_t k = 0; k < bytes.size(); ++k)
		bytes[k] = uint8_t(i * 31 + k);
	bytes[0] = 0x92;
	return bytes;
}

std::vector<uint8_t> opus(size_t i) {
	return {0xFC, uint8_t(i), uint8_t(i >> 8), uint8_t(i * 7)};
}

// The length of a VP8 payload descriptor (RFC 7741, 4.2), 0 if it runs past
// the payload.
size_t vp8DescriptorSize(const Bytes &payload) {
	size_t size = 1;
	if (payload.empty())
		return 0;
	if (payload[0] & 0x80) { // X: extension byte
		if (payload.size() < 2)
			return 0;
		const uint8_t flags = payload[1];
		size = 2;
		if (flags & 0x80) // I: picture id, 7 or 15 bits
			size += payload.size() > size && (payload[size] & 0x80) ? 2 : 1;
		if (flags & 0x40) // L: TL0PICIDX
			++size;
		if (flags & 0x30) // T or K: TID/Y/KEYIDX
			++size;
	}
	return size <= payload.size() ? size : 0;
}

} // namespace

TEST(ConcurrentSenders, VideoAudioAndPlaybackFromThreeThreadsArriveWhole) {
	// Thread ids are compared only among threads alive at the same time: the
	// test's own thread throughout, the senders while they run.
	const auto mainThread = std::this_thread::get_id();
	std::atomic<bool> sending{false};
	std::mutex threadsMutex;
	std::set<std::thread::id> eventThreads, eventThreadsWhileSending;
	WatchedConnection c([&](const HostEvent &) {
		std::lock_guard lock(threadsMutex);
		eventThreads.insert(std::this_thread::get_id());
		if (sending)
			eventThreadsWhileSending.insert(std::this_thread::get_id());
	});
	ASSERT_NE(c.handle, nullptr) << pravik_rtc_error();
	ASSERT_TRUE(c.connect());

	std::atomic<int> ready{0};
	auto startTogether = [&] {
		++ready;
		while (ready < 3)
			std::this_thread::yield();
	};
	std::atomic<size_t> failures{0};
	sending = true;
	std::thread video([&] {
		startTogether();
		for (size_t i = 0; i < units; ++i) {
			const auto bytes = frame(i);
			if (pravik_rtc_send(c.handle, 1, bytes.data(), int32_t(bytes.size()),
			                    uint32_t(i * 3000)) != 0)
				++failures;
			std::this_thread::sleep_for(1ms); // keep loopback from dropping a burst
		}
	});
	std::thread audio([&] {
		startTogether();
		for (size_t i = 0; i < units; ++i) {
			const auto bytes = opus(i);
			if (pravik_rtc_send(c.handle, 0, bytes.data(), int32_t(bytes.size()),
			                    uint32_t(i * 960)) != 0)
				++failures;
			std::this_thread::sleep_for(1ms);
		}
	});
	std::thread playback([&] {
		startTogether();
		for (size_t i = 0; i < units; ++i) {
			if (pravik_rtc_playback(c.handle, std::to_string(i).c_str()) != 0)
				++failures;
			std::this_thread::sleep_for(1ms);
		}
	});
	const std::set<std::thread::id> senders = {video.get_id(), audio.get_id(), playback.get_id()};
	video.join();
	audio.join();
	playback.join();
	sending = false;
	ASSERT_EQ(failures, 0u) << pravik_rtc_error();

	size_t expectedSlices = 0;
	for (size_t i = 0; i < units; ++i)
		expectedSlices += sliceCount(frame(i).size());
	ASSERT_TRUE(
	    c.remote.waitForVideo([&](const auto &p) { return rtpOnly(p).size() >= expectedSlices; }));
	ASSERT_TRUE(c.remote.waitForAudio([&](const auto &p) { return rtpOnly(p).size() >= units; }));

	// Video: each frame's slices in order, one timestamp, the bytes after the
	// VP8 descriptors put back together equal to the frame.
	const auto videoPackets = rtpOnly(c.remote.videoPackets());
	ASSERT_EQ(videoPackets.size(), expectedSlices);
	const uint32_t videoStart = videoPackets[0].timestamp;
	size_t at = 0;
	for (size_t i = 0; i < units; ++i) {
		SCOPED_TRACE("frame " + std::to_string(i));
		const auto sent = frame(i);
		std::vector<uint8_t> received;
		for (size_t k = 0; k < sliceCount(sent.size()); ++k, ++at) {
			const RtpPacket &p = videoPackets[at];
			EXPECT_EQ(p.timestamp, videoStart + uint32_t(i * 3000));
			EXPECT_EQ(p.marker, k + 1 == sliceCount(sent.size()));
			const size_t descriptor = vp8DescriptorSize(p.payload);
			ASSERT_NE(descriptor, 0u);
			EXPECT_EQ(bool(p.payload[0] & 0x10), k == 0) << "S: start of the frame";
			received.insert(received.end(), p.payload.begin() + long(descriptor), p.payload.end());
		}
		EXPECT_EQ(received, sent);
	}

	const auto audioPackets = rtpOnly(c.remote.audioPackets());
	ASSERT_EQ(audioPackets.size(), units);
	const uint32_t audioStart = audioPackets[0].timestamp;
	for (size_t i = 0; i < units; ++i) {
		SCOPED_TRACE("opus packet " + std::to_string(i));
		EXPECT_EQ(audioPackets[i].timestamp, audioStart + uint32_t(i * 960));
		EXPECT_EQ(audioPackets[i].payload, opus(i));
	}

	ASSERT_TRUE(c.remote.waitForPlayback(units));
	const auto messages = c.remote.playbackMessages();
	ASSERT_EQ(messages.size(), units);
	for (size_t i = 0; i < units; ++i) {
		const auto *text = std::get_if<std::string>(&messages[i]);
		ASSERT_NE(text, nullptr) << "message " << i << " is not text";
		EXPECT_EQ(*text, std::to_string(i));
	}

	c.remove();
	std::lock_guard lock(threadsMutex);
	EXPECT_FALSE(eventThreads.empty());
	EXPECT_EQ(eventThreads.count(mainThread), 0u) << "an event came on the creating thread";
	for (const auto &id : eventThreadsWhileSending)
		EXPECT_EQ(senders.count(id), 0u) << "an event came on a sending thread";
}
