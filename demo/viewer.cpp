#include "viewer.hpp"

#include "candidates.hpp"
#include "json.hpp"
#include "log.hpp"

namespace {

int64_t steadyMs() {
	return std::chrono::duration_cast<std::chrono::milliseconds>(
	           std::chrono::steady_clock::now().time_since_epoch())
	    .count();
}

std::string field(const char *name, const std::string &jsonValue) {
	return jsonString(name) + ":" + jsonValue;
}

} // namespace

Viewer::Viewer(int id, ViewerSettings settings, ViewerHooks hooks)
    : mId(id), mSettings(settings), mHooks(std::move(hooks)),
      mWithholding(settings.withholdFirstKeyFrame), mLastSeenMs(steadyMs()) {}

Viewer::~Viewer() {
	close();
}

bool Viewer::answer(const std::string &offer) {
	std::lock_guard handleLock(mHandleMutex);
	// Events may arrive before create returns: they find this object by userData.
	mHandle =
	    pravik_rtc_create(offer.c_str(), mSettings.hdr, 0, nullptr, 0, this, &Viewer::onEvent);
	if (mHandle)
		return true;
	const std::string why = pravik_rtc_error();
	note("viewer " + std::to_string(mId) + ": cannot answer the offer: " + why);
	std::lock_guard lock(mMutex);
	mError = why;
	mState = "refused";
	mClosed = true;
	return false;
}

std::string Viewer::error() const {
	std::lock_guard lock(mMutex);
	return mError;
}

bool Viewer::addCandidate(const std::string &candidate, const std::string &mid, std::string &why) {
	{
		std::lock_guard handleLock(mHandleMutex);
		if (!mHandle) {
			why = "closed";
			return false;
		}
		if (pravik_rtc_candidate(mHandle, candidate.c_str(), mid.c_str()) != 0) {
			why = pravik_rtc_error();
			note("viewer " + std::to_string(mId) + ": candidate refused: " + why);
			return false;
		}
	}
	std::lock_guard lock(mMutex);
	++mCandidatesReceived;
	return true;
}

void Viewer::leave(const std::string &reason) {
	{
		std::lock_guard lock(mMutex);
		if (mLeaveReason.empty())
			mLeaveReason = reason;
	}
	if (!mLeaving.exchange(true) && mHooks.leaving)
		mHooks.leaving();
}

void Viewer::close() {
	{
		std::lock_guard handleLock(mHandleMutex);
		if (mHandle) {
			pravik_rtc_delete(mHandle);
			mHandle = nullptr;
		}
		if (mClosed)
			return;
		mClosed = true;
	}
	mConnected = false;
	std::string reason;
	{
		std::lock_guard lock(mMutex);
		reason = mLeaveReason.empty() ? "closed" : mLeaveReason;
		mState = "closed";
	}
	push("{" + field("type", jsonString("closed")) + "," + field("reason", jsonString(reason)) +
	     "}");
	note("viewer " + std::to_string(mId) + ": connection deleted (" + reason + ")");
}

bool Viewer::isClosed() const {
	std::lock_guard handleLock(mHandleMutex);
	return mClosed;
}

void Viewer::onEvent(void *self, int32_t kind, const char *a, const char *b) {
	static_cast<Viewer *>(self)->handleEvent(kind, a, b);
}

void Viewer::handleEvent(int32_t kind, const std::string &a, const std::string &b) {
	const std::string who = "viewer " + std::to_string(mId) + ": ";
	switch (kind) {
	case PRAVIK_RTC_EVENT_DESCRIPTION: {
		const std::string sdp = mSettings.loopbackCandidates ? sdpOnLoopback(a) : a;
		push("{" + field("type", jsonString("answer")) + "," + field("sdp", jsonString(sdp)) + "}");
		note(who + "answer ready");
		break;
	}
	case PRAVIK_RTC_EVENT_CANDIDATE: {
		std::string line = mSettings.loopbackCandidates ? onLoopback(a) : a;
		if (line.rfind("a=", 0) == 0)
			line.erase(0, 2); // the page wants the attribute value
		{
			std::lock_guard lock(mMutex);
			// Both address families move to loopback on one port: send each once.
			if (!mCandidatesSent.insert(line + " " + b).second)
				return;
		}
		push("{" + field("type", jsonString("candidate")) + "," +
		     field("candidate", jsonString(line)) + "," + field("mid", jsonString(b)) + "}");
		break;
	}
	case PRAVIK_RTC_EVENT_STATE:
		setState(a);
		note(who + a);
		if (a == "connected") {
			mConnected = true;
			if (!mWithholding) {
				// The shared stream is already running: start this viewer on a key frame.
				mAwaitingKeyFrame = true;
				mHooks.keyFrameWanted();
			}
		} else if (a == "failed") {
			mConnected = false;
			leave("failed");
		}
		break;
	case PRAVIK_RTC_EVENT_KEYFRAME: {
		const int count = ++mKeyFrameRequests;
		if (count == 1) {
			mFramesBeforeRequest = static_cast<int>(mFramesSent.load());
			mFrameAtRequest = mLastFrame.load();
		}
		mAwaitingKeyFrame = true;
		mWithholding = false;
		mHooks.keyFrameWanted();
		push("{" + field("type", jsonString("keyframe")) + "}");
		note(who + "asked for a key frame (" + std::to_string(count) + ")");
		break;
	}
	case PRAVIK_RTC_EVENT_PLAYBACK_OPEN:
		mPlaybackOpen = true;
		push("{" + field("type", jsonString("playback-open")) + "}");
		note(who + "playback channel open");
		break;
	default:
		note(who + "unknown event " + std::to_string(kind));
	}
}

void Viewer::sendVideo(const EncodedFrame &frame, uint64_t frameIndex) {
	if (!mConnected)
		return;
	mLastFrame = static_cast<int64_t>(frameIndex);
	if (mWithholding) {
		if (frame.key) {
			++mKeyFramesWithheld;
			return;
		}
	} else if (mAwaitingKeyFrame) {
		if (!frame.key)
			return;
		mAwaitingKeyFrame = false;
	}
	if (!mVideoStarted) {
		mVideoStarted = true;
		mFirstFrame = frameIndex;
	}
	const auto timestamp = static_cast<uint32_t>((frameIndex - mFirstFrame) * 3000);
	if (!sendUnit(true, frame.data, timestamp))
		return;
	++mFramesSent;
	if (frame.key)
		++mKeyFramesSent;
	if (mKeyFrameRequests > 0 && mFirstFrameAfterRequest == 0) {
		mFirstFrameAfterRequest = frame.key ? 1 : 2;
		if (frame.key)
			mKeyFrameDelay = static_cast<int64_t>(frameIndex) - mFrameAtRequest;
	}
}

void Viewer::sendAudio(const std::vector<uint8_t> &packet, uint64_t packetIndex) {
	if (!mConnected)
		return;
	if (!mAudioStarted) {
		mAudioStarted = true;
		mFirstPacket = packetIndex;
	}
	const auto timestamp = static_cast<uint32_t>((packetIndex - mFirstPacket) * 960);
	if (sendUnit(false, packet, timestamp))
		++mAudioSent;
}

bool Viewer::sendUnit(bool video, const std::vector<uint8_t> &unit, uint32_t timestamp) {
	std::lock_guard handleLock(mHandleMutex);
	if (!mHandle)
		return false;
	if (pravik_rtc_send(mHandle, video ? 1 : 0, unit.data(), static_cast<int32_t>(unit.size()),
	                    timestamp) == 0)
		return true;
	if (mSendFailures++ == 0) // once per viewer: a broken connection fails every unit
		note("viewer " + std::to_string(mId) + (video ? ": video" : ": audio") +
		     " send failed: " + pravik_rtc_error());
	return false;
}

void Viewer::sendPlayback(uint64_t frameIndex, const std::string &clock) {
	if (!mPlaybackOpen)
		return;
	const uint64_t seq = mPlaybackSent + 1;
	const std::string text = "{" + field("seq", std::to_string(seq)) + "," +
	                         field("frame", std::to_string(frameIndex)) + "," +
	                         field("time", jsonString(clock)) + "}";
	std::lock_guard handleLock(mHandleMutex);
	if (!mHandle)
		return;
	if (pravik_rtc_playback(mHandle, text.c_str()) != 0) {
		note("viewer " + std::to_string(mId) + ": playback send failed: " + pravik_rtc_error());
		return;
	}
	mPlaybackSent = seq;
}

void Viewer::push(std::string eventJson) {
	{
		std::lock_guard lock(mMutex);
		mEvents.push_back(std::move(eventJson));
	}
	mEventsChanged.notify_all();
}

void Viewer::setState(const std::string &state) {
	std::lock_guard lock(mMutex);
	if (mState != "closed")
		mState = state;
	mEvents.push_back("{" + field("type", jsonString("state")) + "," +
	                  field("state", jsonString(state)) + "}");
	mEventsChanged.notify_all();
}

std::string Viewer::eventsSince(size_t since, std::chrono::milliseconds wait) {
	std::unique_lock lock(mMutex);
	mEventsChanged.wait_for(lock, wait,
	                        [&] { return mEvents.size() > since || mState == "closed"; });
	std::string list;
	for (size_t i = since; i < mEvents.size(); ++i)
		list += (list.empty() ? "" : ",") + mEvents[i];
	return "{" + field("events", "[" + list + "]") + "," +
	       field("next", std::to_string(mEvents.size())) + "}";
}

void Viewer::storeStats(std::string json) {
	std::lock_guard lock(mMutex);
	mPageStats = std::move(json);
}

void Viewer::touch() {
	mLastSeenMs = steadyMs();
}

std::chrono::steady_clock::duration Viewer::idleFor() const {
	return std::chrono::milliseconds(steadyMs() - mLastSeenMs);
}

std::string Viewer::statusJson() const {
	std::lock_guard lock(mMutex);
	const int after = mFirstFrameAfterRequest;
	const char *afterText = after == 1 ? "key" : after == 2 ? "delta" : "";
	return "{" + field("id", std::to_string(mId)) + "," + field("state", jsonString(mState)) + "," +
	       field("error", jsonString(mError)) + "," +
	       field("closedReason", jsonString(mLeaveReason)) + "," +
	       field("candidatesSent", std::to_string(mCandidatesSent.size())) + "," +
	       field("candidatesReceived", std::to_string(mCandidatesReceived)) + "," +
	       field("framesSent", std::to_string(mFramesSent)) + "," +
	       field("keyFramesSent", std::to_string(mKeyFramesSent)) + "," +
	       field("keyFramesWithheld", std::to_string(mKeyFramesWithheld)) + "," +
	       field("keyFrameRequests", std::to_string(mKeyFrameRequests)) + "," +
	       field("framesSentBeforeKeyFrameRequest", std::to_string(mFramesBeforeRequest)) + "," +
	       field("firstFrameAfterKeyFrameRequest", jsonString(afterText)) + "," +
	       field("keyFrameDelayFrames", std::to_string(mKeyFrameDelay)) + "," +
	       field("audioPacketsSent", std::to_string(mAudioSent)) + "," +
	       field("playbackOpen", mPlaybackOpen ? "true" : "false") + "," +
	       field("playbackSent", std::to_string(mPlaybackSent)) + "," +
	       field("sendFailures", std::to_string(mSendFailures)) + "," + field("page", mPageStats) +
	       "}";
}
