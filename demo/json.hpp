// Just enough JSON for the demo's replies.
#pragma once

#include <string>
#include <string_view>

// The text as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

// True when the text is one well-formed JSON value (RFC 8259), so it can be
// spliced into a reply as it is.
bool isJson(std::string_view text);
