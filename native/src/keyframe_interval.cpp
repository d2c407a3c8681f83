#include "keyframe_interval.hpp"

namespace pravik {

KeyframeInterval::KeyframeInterval(std::function<void()> relay, KeyframeClock now)
    : mRelay(std::move(relay)), mNow(std::move(now)) {}

void KeyframeInterval::request() {
	{
		std::lock_guard lock(mMutex);
		const auto now = mNow();
		if (mLast && now - *mLast < minimum)
			return;
		mLast = now;
	}
	// Relayed unlocked: the host may delete the connection from inside the event.
	if (mRelay)
		mRelay();
}

} // namespace pravik
