/*
 * Tracks viewers by id, keeping live ones in mLive and the last 16 ended or refused ones in mEnded
 * for find() and status(). A reaper thread, started by the constructor, wakes each second or on a
 * viewer's hook and closes viewers that are leaving or silent for over 60 s. Every close runs
 * without mMutex held, on a snapshot from live().
 */
#include "viewers.hpp"

#include "log.hpp"

#include <algorithm>

namespace {

// A page that stopped polling without saying goodbye (crashed, lost its network).
constexpr auto silentPageLimit = std::chrono::seconds(60);
constexpr size_t endedKept = 16;

} // namespace

// mReaper is declared last, so the thread starts only after the settings, hooks and containers it
// reads are built.
Viewers::Viewers(ViewerSettings settings, std::function<void()> keyFrameWanted)
    : mSettings(settings), mKeyFrameWanted(std::move(keyFrameWanted)), mReaper([this] { reap(); }) {
}

Viewers::~Viewers() {
	{
		std::lock_guard lock(mMutex);
		// Set under the lock so the reaper's loop test sees it; the notify then cuts its
		// one-second wait short.
		mStopping = true;
	}
	mWake.notify_all();
	mReaper.join();
	// The reaper has been joined, so mLive is read here without the lock.
	for (auto &[id, viewer] : mLive) {
		viewer->leave("host stopping");
		viewer->close();
	}
}

std::shared_ptr<Viewer> Viewers::open(const std::string &offer) {
	int id;
	{
		std::lock_guard lock(mMutex);
		id = mNextId++;
	}
	// The second hook wakes the reaper at once instead of after up to a second.
	ViewerHooks hooks{mKeyFrameWanted, [this] { mWake.notify_all(); }};
	auto viewer = std::make_shared<Viewer>(id, mSettings, std::move(hooks));
	note("viewer " + std::to_string(id) + ": offer received");
	const bool answered = viewer->answer(offer);
	std::lock_guard lock(mMutex);
	if (answered) {
		mLive.emplace(id, viewer);
	} else {
		// A refused viewer stays findable; past 16 ended viewers the oldest is dropped.
		mEnded.push_back(viewer);
		if (mEnded.size() > endedKept)
			mEnded.pop_front();
	}
	return viewer;
}

std::shared_ptr<Viewer> Viewers::find(int id) const {
	std::lock_guard lock(mMutex);
	if (auto it = mLive.find(id); it != mLive.end())
		return it->second;
	for (const auto &viewer : mEnded)
		if (viewer->id() == id)
			return viewer;
	return nullptr;
}

std::vector<std::shared_ptr<Viewer>> Viewers::live() const {
	std::lock_guard lock(mMutex);
	std::vector<std::shared_ptr<Viewer>> out;
	out.reserve(mLive.size());
	for (const auto &[id, viewer] : mLive)
		out.push_back(viewer);
	return out;
}

void Viewers::closeAll(const std::string &reason) {
	for (const auto &viewer : live()) {
		viewer->leave(reason);
		viewer->close();
	}
}

void Viewers::reap() {
	std::unique_lock lock(mMutex);
	while (!mStopping) {
		// The lock is released around closeLeavers because close() waits for callbacks in flight.
		mWake.wait_for(lock, std::chrono::seconds(1));
		lock.unlock();
		closeLeavers();
		lock.lock();
	}
}

void Viewers::closeLeavers() {
	for (const auto &viewer : live()) {
		if (!viewer->isLeaving() && viewer->idleFor() > silentPageLimit)
			viewer->leave("page went silent");
		if (!viewer->isLeaving())
			continue;
		viewer->close(); // outside every lock: it waits for callbacks in flight
		std::lock_guard lock(mMutex);
		mLive.erase(viewer->id());
		mEnded.push_back(viewer);
		if (mEnded.size() > endedKept)
			mEnded.pop_front();
	}
}

Json Viewers::status() const {
	std::vector<std::shared_ptr<Viewer>> all;
	{
		std::lock_guard lock(mMutex);
		all.assign(mEnded.begin(), mEnded.end());
		for (const auto &[id, viewer] : mLive)
			all.push_back(viewer);
	}
	// Merging mEnded with mLive loses id order, so the list is sorted by id.
	std::sort(all.begin(), all.end(),
	          [](const auto &x, const auto &y) { return x->id() < y->id(); });
	Json out = Json::array();
	for (const auto &viewer : all)
		out.push_back(viewer->status());
	return out;
}
