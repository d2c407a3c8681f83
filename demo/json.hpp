// The demo's JSON: nlohmann's, keeping members in the order they were added.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::ordered_json;

// Compact text; bytes that are not UTF-8 (an error text may quote the peer's
// input) become U+FFFD instead of failing the reply.
inline std::string jsonText(const Json &value) {
	return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
