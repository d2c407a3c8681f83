/*
 * Escapes text into a JSON string literal and checks whether a text is exactly one JSON document.
 * The check is a recursive-descent scan that only accepts or rejects and builds no values. isJson
 * runs one Checker over the whole text. Each parsing method moves the shared cursor mAt past what
 * it accepts and returns false at the first byte it cannot accept.
 */
#include "json.hpp"

#include <cstdio>

std::string jsonString(std::string_view text) {
	std::string out;
	out.reserve(text.size() + 2);
	out += '"';
	for (unsigned char c : text) {
		switch (c) {
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if (c < 0x20) {
				char escaped[8];
				std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
				out += escaped;
			} else {
				out += static_cast<char>(c);
			}
		}
	}
	out += '"';
	return out;
}

namespace {

class Checker {
public:
	explicit Checker(std::string_view text) : mText(text) {}

	bool document() {
		skipSpace();
		if (!value(0))
			return false;
		skipSpace();
		// Anything other than whitespace after the value rejects the document.
		return mAt == mText.size();
	}

private:
	static constexpr int maxDepth = 64;

	bool value(int depth) {
		// Nesting deeper than maxDepth is refused, which keeps the recursion bounded. Running out
		// of text where a value is expected also fails.
		if (depth > maxDepth || mAt >= mText.size())
			return false;
		switch (mText[mAt]) {
		case '{':
			return container(depth, '}', true);
		case '[':
			return container(depth, ']', false);
		case '"':
			return string();
		case 't':
			return word("true");
		case 'f':
			return word("false");
		case 'n':
			return word("null");
		default:
			// Anything else is tried as a number, which rejects characters that cannot start one.
			return number();
		}
	}

	bool container(int depth, char close, bool object) {
		++mAt;
		skipSpace();
		// An empty container is accepted only right after the opening bracket. A trailing comma
		// before the close is therefore refused, because after a comma a value or key is required.
		if (peek(close))
			return ++mAt, true;
		for (;;) {
			skipSpace();
			if (object) {
				if (!string())
					return false;
				skipSpace();
				if (!peek(':'))
					return false;
				++mAt;
				skipSpace();
			}
			if (!value(depth + 1))
				return false;
			skipSpace();
			if (peek(close))
				return ++mAt, true;
			if (!peek(','))
				return false;
			++mAt;
		}
	}

	bool string() {
		if (!peek('"'))
			return false;
		for (++mAt; mAt < mText.size(); ++mAt) {
			const unsigned char c = mText[mAt];
			if (c == '"')
				return ++mAt, true;
			if (c < 0x20)
				return false;
			if (c == '\\') {
				if (++mAt >= mText.size())
					return false;
				const char e = mText[mAt];
				if (e == 'u') {
					for (int i = 0; i < 4; ++i)
						if (++mAt >= mText.size() || !isHex(mText[mAt]))
							return false;
				} else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
					return false;
				}
			}
		}
		return false;
	}

	bool number() {
		const size_t start = mAt;
		if (peek('-'))
			++mAt;
		// A leading zero takes no further digits. For "[01]" the number stops after 0, and the
		// container then fails on the 1.
		if (peek('0'))
			++mAt;
		else if (!digits())
			return false;
		if (peek('.') && (++mAt, !digits()))
			return false;
		if (peek('e') || peek('E')) {
			++mAt;
			if (peek('+') || peek('-'))
				++mAt;
			if (!digits())
				return false;
		}
		return mAt > start;
	}

	bool digits() {
		const size_t start = mAt;
		while (mAt < mText.size() && mText[mAt] >= '0' && mText[mAt] <= '9')
			++mAt;
		return mAt > start;
	}

	bool word(std::string_view w) {
		if (mText.substr(mAt, w.size()) != w)
			return false;
		mAt += w.size();
		return true;
	}

	bool peek(char c) const { return mAt < mText.size() && mText[mAt] == c; }
	static bool isHex(char c) {
		return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
	}
	void skipSpace() {
		while (mAt < mText.size() &&
		       std::string_view(" \t\r\n").find(mText[mAt]) != std::string_view::npos)
			++mAt;
	}

	std::string_view mText;
	size_t mAt = 0;
};

} // namespace

bool isJson(std::string_view text) {
	return Checker(text).document();
}
