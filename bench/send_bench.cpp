// Throughput of the send path: the same encoded units through
// pravik_rtc_send, through a track with libdatachannel's own handler chain,
// and as finished RTP packets through a bare track.
#include "benchmarks.hpp"
#include "links.hpp"
#include "media_sample.hpp"
#include "preview_packetizer.hpp"
#include "process_stats.hpp"
#include "results.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

namespace pravik::bench {

namespace {

constexpr size_t videoFramesPerPass = 300;  // 10 s at 30 fps
constexpr size_t opusPacketsPerPass = 3000; // 60 s of 20 ms packets

// Finished RTP packets for the bare track, made ahead of the timed loop by
// the packetizers that the library's tracks use, so that both paths put the
// same number of packets of the same sizes and layout on the wire.
struct Prebuilt {
	std::vector<rtc::binary> packets;
	std::vector<uint32_t> unitOf; // index of the unit each packet carries
};

Prebuilt prebuild(const MediaSample &sample, const SectionConfig &config, Stream stream) {
	// A copy, so that the live configuration's counters stay untouched.
	const auto &live = *config.rtp;
	auto rtp = std::make_shared<rtc::RtpPacketizationConfig>(
	    live.ssrc, live.cname, live.payloadType, live.clockRate, live.videoOrientationId);
	rtp->midId = live.midId;
	rtp->mid = live.mid;
	std::shared_ptr<rtc::RtpPacketizer> packetizer;
	if (stream == Stream::Video)
		packetizer = std::make_shared<PreviewPacketizer>(rtp, false, config.colourSpace);
	else
		packetizer = std::make_shared<rtc::AudioRtpPacketizer<48000>>(rtp);
	Prebuilt prebuilt;
	for (size_t i = 0; i < sample.units.size(); ++i) {
		const auto &unit = sample.units[i];
		rtc::message_vector messages{rtc::make_message(unit.begin(), unit.end())};
		packetizer->outgoing(messages, [](rtc::message_ptr) {});
		for (const auto &m : messages) {
			prebuilt.packets.emplace_back(m->begin(), m->end());
			prebuilt.unitOf.push_back(uint32_t(i));
		}
	}
	return prebuilt;
}

// Every connection stays up across passes and repetitions; each pass goes on
// with the stream's RTP clock and sequence numbers where the last one ended.
struct SendRig {
	MediaSample video = videoFrames(videoFramesPerPass);
	MediaSample audio = opusPackets(opusPacketsPerPass);
	MediaSample stockVideo = asLengthPrefixedPieces(video, PreviewPacketizer::maxFragmentPayload);
	PravikLink pravik;
	BareLink bare;
	BareLink stock{std::make_unique<ReceivingPeer>(), Handlers::Stock};
	Prebuilt bareVideo;
	Prebuilt bareAudio;
	uint32_t pravikClock[2] = {0, 0};
	uint32_t bareClock[2] = {0, 0};
	uint16_t bareSequence[2] = {0, 0};
	uint32_t stockClock[2] = {0, 0};

	SendRig() {
		if (!pravik.waitConnected() || !bare.waitConnected() || !stock.waitConnected())
			throw std::runtime_error("the benchmark connections did not come up");
		auto &sender = bare.sender();
		bareVideo = prebuild(video, sender.videoConfig, Stream::Video);
		bareAudio = prebuild(audio, sender.audioConfig, Stream::Audio);
		bareSequence[0] = sender.videoConfig.rtp->sequenceNumber;
		bareSequence[1] = sender.audioConfig.rtp->sequenceNumber;
	}
};

std::unique_ptr<SendRig> rig;

SendRig &sendRig() {
	if (!rig)
		rig = std::make_unique<SendRig>();
	return *rig;
}

// The push functions stay out of line so that a profile can tell the paths
// apart (scripts/bench --callgrind compares their instruction counts).

// Returns the number of failed calls.
[[gnu::noinline]] size_t pushThroughLibrary(pravik_rtc_peer *handle, bool video,
                                            const MediaSample &sample, uint32_t &clock) {
	size_t failed = 0;
	for (const auto &unit : sample.units) {
		failed += pravik_rtc_send(handle, video, unit.data(), int32_t(unit.size()), clock) != 0;
		clock += sample.ticksPerUnit;
	}
	return failed;
}

// Stamps the sequence number and timestamp that a real sender would write,
// then hands each packet to the track.
[[gnu::noinline]] void pushThroughBareTrack(rtc::Track &track, Prebuilt &prebuilt,
                                            const MediaSample &sample, uint32_t startTimestamp,
                                            uint32_t &clock, uint16_t &sequence) {
	for (size_t i = 0; i < prebuilt.packets.size(); ++i) {
		rtc::binary &packet = prebuilt.packets[i];
		auto *header = reinterpret_cast<rtc::RtpHeader *>(packet.data());
		header->setSeqNumber(sequence++);
		header->setTimestamp(startTimestamp + clock + prebuilt.unitOf[i] * sample.ticksPerUnit);
		track.send(packet.data(), packet.size());
	}
	clock += uint32_t(sample.units.size()) * sample.ticksPerUnit;
}

// Sets the timestamp as the library does, then hands each unit to the chain.
[[gnu::noinline]] void pushThroughStockChain(rtc::Track &track, rtc::RtpPacketizationConfig &config,
                                             const MediaSample &sample, uint32_t &clock) {
	for (const auto &unit : sample.units) {
		config.timestamp = config.startTimestamp + clock;
		track.send(unit.data(), unit.size());
		clock += sample.ticksPerUnit;
	}
}

// Until the peer has counted `target` packets, or none came for a while
// (a datagram dropped on a full socket buffer never comes).
void awaitArrivals(const Arrivals &arrivals, uint64_t target) {
	using namespace std::chrono_literals;
	auto last = arrivals.packets.load();
	auto lastChange = Clock::now();
	while (last < target && Clock::now() - lastChange < 200ms) {
		std::this_thread::sleep_for(500us);
		const auto now = arrivals.packets.load();
		if (now != last) {
			last = now;
			lastChange = Clock::now();
		}
	}
}

template <typename Push>
Pass measurePass(benchmark::State &state, const Arrivals &arrivals, const MediaSample &sample,
                 uint64_t packets, Push &&push) {
	Pass pass;
	pass.units = sample.units.size();
	pass.bytes = sample.bytes;
	pass.packets = packets;
	const uint64_t before = arrivals.packets.load();
	const double process0 = processCpuSeconds();
	const double thread0 = threadCpuSeconds();
	const auto wall0 = Clock::now();
	push();
	const auto wall1 = Clock::now();
	const double thread1 = threadCpuSeconds();
	state.PauseTiming();
	awaitArrivals(arrivals, before + packets);
	const double thread2 = threadCpuSeconds();
	const double process2 = processCpuSeconds();
	state.ResumeTiming();
	pass.delivered = arrivals.packets.load() - before;
	pass.wallSeconds = std::chrono::duration<double>(wall1 - wall0).count();
	pass.senderCpuSeconds = thread1 - thread0;
	pass.otherCpuSeconds = (process2 - process0) - (thread2 - thread0);
	return pass;
}

// Sums over one run of the benchmark, for Google Benchmark's own table.
void reportCounters(benchmark::State &state, const char *prefix, const std::vector<Pass> &passes) {
	double megabits = 0, wall = 0, cpu = 0;
	for (const auto &p : passes) {
		megabits += double(p.bytes) * 8 / 1e6;
		wall += p.wallSeconds;
		cpu += p.senderCpuSeconds;
	}
	state.counters[std::string(prefix) + "_Mbit/s"] = megabits / wall;
	state.counters[std::string(prefix) + "_CPU_us/Mbit"] = cpu * 1e6 / megabits;
}

// One pass of the sample through one path, where the last pass left the stream.
Pass runPass(benchmark::State &state, SendRig &r, Stream stream, Path path, size_t &failed) {
	const bool video = stream == Stream::Video;
	const int slot = video ? 0 : 1;
	const MediaSample &sample = video ? r.video : r.audio;
	Prebuilt &prebuilt = video ? r.bareVideo : r.bareAudio;
	const ReceivingPeer &peer = path == Path::Pravik ? r.pravik.peer()
	                            : path == Path::Bare ? r.bare.peer()
	                                                 : r.stock.peer();
	const Arrivals &arrivals = video ? peer.video() : peer.audio();
	auto &sender = r.bare.sender();
	rtc::Track &bareTrack = video ? *sender.videoTrack : *sender.audioTrack;
	const uint32_t bareStart =
	    (video ? sender.videoConfig : sender.audioConfig).rtp->startTimestamp;
	auto &stock = r.stock.sender();
	rtc::Track &stockTrack = video ? *stock.videoTrack : *stock.audioTrack;
	rtc::RtpPacketizationConfig &stockConfig = *(video ? stock.videoConfig : stock.audioConfig).rtp;

	// Every path puts the same number of packets on the wire.
	return measurePass(state, arrivals, sample, prebuilt.packets.size(), [&] {
		if (path == Path::Pravik)
			failed += pushThroughLibrary(r.pravik.handle(), video, sample, r.pravikClock[slot]);
		else if (path == Path::Bare)
			pushThroughBareTrack(bareTrack, prebuilt, sample, bareStart, r.bareClock[slot],
			                     r.bareSequence[slot]);
		else
			pushThroughStockChain(stockTrack, stockConfig, video ? r.stockVideo : r.audio,
			                      r.stockClock[slot]);
	});
}

// Each iteration sends the sample through the three paths back to back, ours
// in the middle and the two references first and last in turn, so that
// whatever else the machine does at that moment weighs on the passes of a
// round alike; the ratios are taken per round.
void streamPairs(benchmark::State &state, Stream stream) {
	SendRig *r = nullptr;
	try {
		r = &sendRig();
	} catch (const std::exception &e) {
		state.SkipWithError(e.what());
		return;
	}
	std::vector<Pass> ours, bare, stock;
	size_t failed = 0;
	for (auto _ : state) {
		const bool bareFirst = ours.size() % 2 == 0;
		const Pass first = runPass(state, *r, stream, bareFirst ? Path::Bare : Path::Stock, failed);
		ours.push_back(runPass(state, *r, stream, Path::Pravik, failed));
		const Pass last = runPass(state, *r, stream, bareFirst ? Path::Stock : Path::Bare, failed);
		bare.push_back(bareFirst ? first : last);
		stock.push_back(bareFirst ? last : first);
		state.SetIterationTime(ours.back().wallSeconds + bare.back().wallSeconds +
		                       stock.back().wallSeconds);
		Results::instance().addRound(stream, ours.back(), bare.back(), stock.back());
	}
	if (failed)
		state.SkipWithError("pravik_rtc_send failed");
	reportCounters(state, "pravik", ours);
	reportCounters(state, "bare", bare);
	reportCounters(state, "stock", stock);
}

} // namespace

void releaseSendRig() {
	rig.reset();
}

BENCHMARK_CAPTURE(streamPairs, video, Stream::Video)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(streamPairs, audio, Stream::Audio)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace pravik::bench
