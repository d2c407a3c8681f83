// The moving picture the demo sends: colour bars, the codec, a frame counter,
// the wall clock and a sliding square, so a person sees at once that it is live.
#pragma once

#include <vpx/vpx_image.h>

#include <array>
#include <cstdint>
#include <string>

class TestPattern {
public:
	// hdr: 10-bit BT.2020 PQ samples; otherwise 8-bit BT.709. Limited range both.
	TestPattern(bool hdr, std::string label);

	// Draws frame number `frame` into img (I420, or I42016 when hdr).
	void draw(vpx_image_t &img, uint64_t frame, const std::string &clock) const;

	struct Colour {
		uint16_t y, u, v;
	};
	enum Paint { Background, White, Yellow, Cyan, Green, Magenta, Red, Blue, Black, Orange, count };

private:
	std::array<Colour, count> mPalette;
	std::string mLabel;
};
