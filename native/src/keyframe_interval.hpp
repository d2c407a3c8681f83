// Spaces the key-frame requests that reach the host.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace pravik {

using KeyframeClock = std::function<std::chrono::steady_clock::time_point()>;

// A peer may ask for key frames as fast as it can send RTCP, and each key
// frame costs the host's encoder far more than the request cost the peer. At
// most one request per interval is relayed (libwebrtc's minimum interval
// between key frames sent on request); one inside it is dropped, as libwebrtc
// drops it: the key frame on its way answers it, and a peer that still lacks
// one asks again.
class KeyframeInterval {
public:
	static constexpr std::chrono::milliseconds minimum{300};

	explicit KeyframeInterval(std::function<void()> relay,
	                          KeyframeClock now = std::chrono::steady_clock::now);

	void request();

private:
	const std::function<void()> mRelay;
	const KeyframeClock mNow;
	std::mutex mMutex;
	std::optional<std::chrono::steady_clock::time_point> mLast;
};

} // namespace pravik
