// The reference sender: a plain libdatachannel connection that answers the
// same offer with the same edited sections as the library (one payload type,
// send-only, one SSRC, mid and colour-space extensions) but gives its tracks
// no handler chain, so a track's send takes finished RTP packets.
#pragma once

#include "answer_section.hpp"
#include "host_side.hpp"

#include <rtc/rtc.hpp>

#include <memory>
#include <string>

namespace pravik::bench {

class BareAnswerer {
public:
	BareAnswerer(const std::string &offer, HostSide &host);
	~BareAnswerer();
	BareAnswerer(const BareAnswerer &) = delete;
	BareAnswerer &operator=(const BareAnswerer &) = delete;

	void addCandidate(const std::string &line, const std::string &mid);

	std::shared_ptr<rtc::Track> videoTrack;
	std::shared_ptr<rtc::Track> audioTrack;
	// What the library's packetizers would write on these tracks.
	SectionConfig videoConfig;
	SectionConfig audioConfig;

private:
	std::shared_ptr<rtc::PeerConnection> mPc;
	std::shared_ptr<rtc::DataChannel> mChannel;
};

} // namespace pravik::bench
