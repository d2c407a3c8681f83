/*
 * Builds a fixed palette once at construction and redraws the whole picture for every frame,
 * writing straight into the planes of a libvpx image. Each sRGB paint becomes a limited-range YUV
 * colour, either 8-bit BT.709 or 10-bit BT.2020 with PQ. draw() picks the sample width from the
 * image format. drawFrame lays out the background, bars, text and the moving square through a
 * Canvas, which clips rectangles and writes luma at full resolution and chroma at half. Text uses
 * a built-in bitmap font; a character with no glyph leaves a gap.
 */
#include "test_pattern.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct Rgb {
	double r, g, b; // sRGB-encoded, 0 to 1
};

// Indexed by TestPattern::Paint, so the entries must stay in the enum's order, and count sizes the
// array.
constexpr Rgb paintRgb[TestPattern::count] = {
    {0.10, 0.12, 0.20}, // background
    {1.0, 1.0, 1.0},    {1.0, 1.0, 0.0}, {0.0, 1.0, 1.0}, {0.0, 1.0, 0.0},  {1.0, 0.0, 1.0},
    {1.0, 0.0, 0.0},    {0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, {1.0, 0.55, 0.0}, // orange
};

// Worked example: white (1,1,1) gives y=1 and cb=cr=0, so (235,128,128); black gives (16,128,128).
TestPattern::Colour bt709Limited8(Rgb c) {
	const double y = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
	const double cb = (c.b - y) / 1.8556, cr = (c.r - y) / 1.5748;
	return {static_cast<uint16_t>(std::lround(16 + 219 * y)),
	        static_cast<uint16_t>(std::lround(128 + 224 * cb)),
	        static_cast<uint16_t>(std::lround(128 + 224 * cr))};
}

// The sRGB decoding curve: linear below 0.04045 and a 2.4 power above.
double srgbToLinear(double c) {
	return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double pq(double nits) { // SMPTE ST 2084 inverse EOTF
	const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
	const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
	// Negative input is clamped to 0. The result runs from 0 at 0 nits to 1 at 10000 nits.
	const double y = std::pow(std::max(nits, 0.0) / 10000, m1);
	return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// SDR white sits at the 203 cd/m2 reference level of BT.2408, so the HDR
// picture looks like the SDR one instead of glaring at the display's peak.
TestPattern::Colour bt2020PqLimited10(Rgb c) {
	constexpr double referenceWhite = 203;
	const double r = srgbToLinear(c.r), g = srgbToLinear(c.g), b = srgbToLinear(c.b);
	// Converts linear BT.709 primaries to BT.2020. Each row sums to 1 (0.6274+0.3293+0.0433), so
	// white stays neutral.
	const double r2 = 0.6274 * r + 0.3293 * g + 0.0433 * b;
	const double g2 = 0.0691 * r + 0.9195 * g + 0.0114 * b;
	const double b2 = 0.0164 * r + 0.0880 * g + 0.8956 * b;
	const double rp = pq(r2 * referenceWhite), gp = pq(g2 * referenceWhite),
	             bp = pq(b2 * referenceWhite);
	const double y = 0.2627 * rp + 0.6780 * gp + 0.0593 * bp;
	const double cb = (bp - y) / 1.8814, cr = (rp - y) / 1.4746;
	// Worked example: white becomes 203 nits, which pq() maps to about 0.58, so luma is about
	// 64+876*0.58 ≈ 573 and both chroma values are 512.
	return {static_cast<uint16_t>(std::lround(64 + 876 * y)),
	        static_cast<uint16_t>(std::lround(512 + 896 * cb)),
	        static_cast<uint16_t>(std::lround(512 + 896 * cr))};
}

// 5x7 glyphs, one row a byte, the leftmost pixel in bit 4.
struct Glyph {
	char c;
	uint8_t rows[7];
};
constexpr Glyph font[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
};

// A linear search over a small table. A nullptr result means no glyph, and drawText then skips the
// character.
const uint8_t *glyphRows(char c) {
	for (const auto &glyph : font)
		if (glyph.c == c)
			return glyph.rows;
	return nullptr; // drawn as a space
}

// Paints rectangles into the planes of one 4:2:0 image. Rectangles start and
// end on even pixels so each chroma sample belongs to exactly one of them.
template <typename Sample> class Canvas {
public:
	explicit Canvas(vpx_image_t &img) : mImg(img) {}

	// Clips the rectangle to the image: right and bottom stop at the image size, and x and y are
	// raised to 0. An empty or fully outside rectangle draws nothing.
	void fill(int x, int y, int w, int h, TestPattern::Colour colour) const {
		const int right = std::min<int>(x + w, mImg.d_w), bottom = std::min<int>(y + h, mImg.d_h);
		x = std::max(x, 0);
		y = std::max(y, 0);
		if (x >= right || y >= bottom)
			return;
		for (int row = y; row < bottom; ++row)
			span(0, row, x, right, colour.y);
		// Chroma covers half the rows and columns, rounding the far edge up. For example, x=10 and
		// right=21 give chroma columns 5 up to 11.
		for (int row = y / 2; row < (bottom + 1) / 2; ++row) {
			span(1, row, x / 2, (right + 1) / 2, colour.u);
			span(2, row, x / 2, (right + 1) / 2, colour.v);
		}
	}

private:
	void span(int plane, int row, int from, int to, uint16_t value) const {
		// Stride is in bytes, so the row offset is applied to the byte pointer before the cast to
		// Sample.
		auto *line = reinterpret_cast<Sample *>(mImg.planes[plane] + row * mImg.stride[plane]);
		for (int i = from; i < to; ++i)
			line[i] = static_cast<Sample>(value);
	}

	vpx_image_t &mImg;
};

template <typename Sample>
void drawText(const Canvas<Sample> &canvas, int x, int y, int scale, const std::string &text,
              TestPattern::Colour colour) {
	for (char c : text) {
		if (const uint8_t *rows = glyphRows(c))
			for (int r = 0; r < 7; ++r)
				for (int col = 0; col < 5; ++col)
					if (rows[r] & (0x10 >> col))
						canvas.fill(x + col * scale, y + r * scale, scale, scale, colour);
		// Each character advances six cells: five for the glyph and one for the gap. Characters
		// with no glyph advance too.
		x += 6 * scale;
	}
}

template <typename Sample>
void drawFrame(vpx_image_t &img, const std::array<TestPattern::Colour, TestPattern::count> &paint,
               const std::string &label, uint64_t frame, const std::string &clock) {
	using P = TestPattern;
	const Canvas<Sample> canvas(img);
	const int w = static_cast<int>(img.d_w), h = static_cast<int>(img.d_h);
	canvas.fill(0, 0, w, h, paint[P::Background]);

	constexpr P::Paint bars[] = {P::White,   P::Yellow, P::Cyan, P::Green,
	                             P::Magenta, P::Red,    P::Blue, P::Black};
	// Bar width is rounded down to an even number: 640/8 = 80. Any leftover columns on the right
	// keep the background.
	const int barWidth = (w / 8) & ~1;
	for (int i = 0; i < 8; ++i)
		canvas.fill(i * barWidth, 0, barWidth, 48, paint[bars[i]]);

	drawText(canvas, 24, 64, 4, label, paint[P::Orange]);
	char counter[32];
	// Pads the count to at least six digits; larger frame numbers make the text longer.
	std::snprintf(counter, sizeof counter, "FRAME %06llu", static_cast<unsigned long long>(frame));
	drawText(canvas, 24, 112, 6, counter, paint[P::White]);
	drawText(canvas, 24, 178, 6, clock, paint[P::Cyan]);

	// A square that crosses the picture and back every four seconds at 30 fps.
	constexpr int period = 120, side = 64;
	const int travel = w - 2 * 24 - side;
	const int phase = static_cast<int>(frame % period);
	// Worked example at width 640: travel = 640-48-64 = 528. Phase 30 gives 30*528/60 = 264 (the
	// middle) and phase 60 gives 528 (the far end). The square then comes back over the next 60
	// frames.
	const int offset = (phase < period / 2 ? phase : period - phase) * travel / (period / 2);
	const int trackY = h - 24 - side;
	canvas.fill(24, trackY + side / 2 - 2, w - 48, 4, paint[P::Black]);
	// Clearing the low bit keeps the square's left edge even, so chroma samples are not shared.
	canvas.fill((24 + offset) & ~1, trackY, side, side, paint[P::Orange]);
}

} // namespace

// The palette is worked out once here, so each frame only copies sample values.
TestPattern::TestPattern(bool hdr, std::string label) : mLabel(std::move(label)) {
	for (int i = 0; i < count; ++i)
		mPalette[i] = hdr ? bt2020PqLimited10(paintRgb[i]) : bt709Limited8(paintRgb[i]);
}

void TestPattern::draw(vpx_image_t &img, uint64_t frame, const std::string &clock) const {
	// A high-bit-depth image holds 16-bit samples; otherwise samples are 8-bit.
	if (img.fmt & VPX_IMG_FMT_HIGHBITDEPTH)
		drawFrame<uint16_t>(img, mPalette, mLabel, frame, clock);
	else
		drawFrame<uint8_t>(img, mPalette, mLabel, frame, clock);
}
