#include "peer.hpp"

namespace pravik {

namespace {

// Teardown must never throw, whatever a libdatachannel call does.
template <typename F> void quietly(F &&step) noexcept {
	try {
		step();
	} catch (...) {
	}
}

} // namespace

Peer::~Peer() {
	// Whatever closes from here on was closed by the host.
	endGate->close();
	// A lookup that finishes from here on finds the connection gone.
	if (resolver)
		quietly([&] { resolver->close(); });
	if (videoTrack)
		quietly([&] { videoTrack->resetCallbacks(); });
	if (audioTrack)
		quietly([&] { audioTrack->resetCallbacks(); });
	if (playbackChannel)
		quietly([&] { playbackChannel->resetCallbacks(); });
	if (pc) {
		// The in-band channel refusal goes with the connection's other callbacks.
		quietly([&] { pc->resetCallbacks(); });
		quietly([&] { pc->close(); });
	}
	// The key-frame relay lives in the video chain, which no reset reaches.
	keyframeGate->close();

	audioConfig.reset();
	videoConfig.reset();
	playbackChannel.reset();
	audioTrack.reset();
	videoTrack.reset();
	pc.reset();
	resolver.reset();
}

} // namespace pravik
