/*
 * Removes a control message that is the very object of the last control message it let through, so
 * back-to-back deliveries of one compound pass once. Matching is by object identity through a weak
 * reference, never by content.
 */
#include "rtcp_once.hpp"

#include <algorithm>

namespace pravik {

void RtcpOnce::incoming(rtc::message_vector &messages, const rtc::message_callback &) {
	std::lock_guard lock(mMutex);
	messages.erase(std::remove_if(messages.begin(), messages.end(),
	                              [this](const rtc::message_ptr &m) {
		                              if (!m || m->type != rtc::Message::Control)
			                              return false;
		                              // Only the immediately preceding control message is
		                              // remembered; a third message in between resets the match.
		                              if (mLast.lock() == m)
			                              return true;
		                              mLast = m;
		                              return false;
	                              }),
	               messages.end());
}

} // namespace pravik
