// Small helpers for tests that work on SDP sections: captured browser offers
// and hand-written sections, turned into the answer sections the library edits.
#pragma once

#include "sdp_text.hpp"

#include <rtc/rtc.hpp>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pravik::fixtures {

inline std::string readOffer(const std::string &name) {
	return test::capturedOffer(name);
}

// The reciprocated answer section for the offer's media section at index.
inline rtc::Description::Media answerSectionOf(const rtc::Description &offer, int index) {
	const auto entry = offer.media(index);
	const auto *media = std::get_if<const rtc::Description::Media *>(&entry);
	if (!media)
		throw std::runtime_error("section " + std::to_string(index) + " is not audio or video");
	return (*media)->reciprocate();
}

inline std::string joinLines(std::initializer_list<std::string> lines) {
	std::string text;
	for (const auto &line : lines)
		text += line + "\r\n";
	return text;
}

// One offered section from its SDP lines ("m=..." first), reciprocated.
inline rtc::Description::Media answerSection(std::initializer_list<std::string> lines) {
	return rtc::Description::Media(joinLines(lines)).reciprocate();
}

// The lines of a section's generated SDP, line ends removed.
inline std::vector<std::string> sdpLines(const rtc::Description::Media &section) {
	const std::string text = section;
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
		lines.push_back(text.substr(start, end - start));
	return lines;
}

} // namespace pravik::fixtures
