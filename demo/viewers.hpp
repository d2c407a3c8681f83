// Every viewer of this host, and the thread that deletes the connections of
// those that left: library callbacks only flag a viewer, never delete it.
#pragma once

#include "viewer.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Viewers {
public:
	Viewers(ViewerSettings settings, std::function<void()> keyFrameWanted);
	~Viewers(); // deletes every connection that is still open
	Viewers(const Viewers &) = delete;
	Viewers &operator=(const Viewers &) = delete;

	// A new viewer answering `offer`; check its error() for a refusal.
	std::shared_ptr<Viewer> open(const std::string &offer);
	std::shared_ptr<Viewer> find(int id) const;
	std::vector<std::shared_ptr<Viewer>> live() const;

	// Deletes every live connection now, telling each page why.
	void closeAll(const std::string &reason);

	Json status() const;

private:
	void reap();
	void closeLeavers();

	const ViewerSettings mSettings;
	const std::function<void()> mKeyFrameWanted;

	mutable std::mutex mMutex;
	std::condition_variable mWake;
	std::map<int, std::shared_ptr<Viewer>> mLive;
	std::deque<std::shared_ptr<Viewer>> mEnded; // the last few, for /status
	int mNextId = 1;
	bool mStopping = false;
	std::thread mReaper;
};
