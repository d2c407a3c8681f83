// The reference senders: plain libdatachannel connections that answer the
// same offer with the same edited sections as the library (one payload type,
// send-only, one SSRC, mid and colour-space extensions). The bare one gives
// its tracks no handler chain, so a track's send takes finished RTP packets;
// the stock one gives them libdatachannel's own chain of the same jobs as
// ours, so a track's send takes encoded units.
#pragma once

#include "answer_section.hpp"
#include "host_side.hpp"

#include <rtc/rtc.hpp>

#include <memory>
#include <string>

namespace pravik::bench {

enum class Handlers { None, Stock };

// Video: H264RtpPacketizer (length-separated NAL units, at most
// PreviewPacketizer::maxFragmentPayload each) -> RtcpSrReporter ->
// RtcpNackResponder -> PliHandler; audio: OpusRtpPacketizer and the same three.
std::shared_ptr<rtc::MediaHandler> stockChain(const SectionConfig &config, bool video);

class BareAnswerer {
public:
	BareAnswerer(const std::string &offer, HostSide &host, Handlers handlers = Handlers::None);
	~BareAnswerer();
	BareAnswerer(const BareAnswerer &) = delete;
	BareAnswerer &operator=(const BareAnswerer &) = delete;

	void addCandidate(const std::string &line, const std::string &mid);

	std::shared_ptr<rtc::Track> videoTrack;
	std::shared_ptr<rtc::Track> audioTrack;
	// What the library's packetizers would write on these tracks (with stock
	// handlers, what theirs write).
	SectionConfig videoConfig;
	SectionConfig audioConfig;

private:
	std::shared_ptr<rtc::PeerConnection> mPc;
	std::shared_ptr<rtc::DataChannel> mChannel;
};

} // namespace pravik::bench
