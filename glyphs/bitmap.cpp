/*
 * Implements the pixel surface the glyph sets are drawn on. TCanvas keeps its pixels in one
 * row-major vector that starts out white; single pixels are reached through the bounds check in
 * IndexOf, while StretchDraw clips its loops once and then works on row pointers. TBitmap wraps a
 * canvas and adds the transparency that StretchDraw reads from its source.
 */
#include "glyphs/bitmap.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace lumetra {

namespace {
// Runs in the initialisers, before the sizes are cast to size_t, where a negative one would turn
// into a huge count.
int CheckedSize(int size) {
    if (size < 0) {
        throw std::invalid_argument("bitmap size must not be negative: " + std::to_string(size));
    }
    return size;
}
}  // namespace

TCanvas::TCanvas(int width, int height)
    : width_(CheckedSize(width)),
      height_(CheckedSize(height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), clWhite) {}

// Row-major: in a bitmap 6 wide, (2, 1) is at 1 * 6 + 2 = 8.
std::size_t TCanvas::IndexOf(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside a " + std::to_string(width_) + " x " +
                                std::to_string(height_) + " bitmap");
    }
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
}

TColor TCanvas::Pixel(int x, int y) const {
    return pixels_[IndexOf(x, y)];
}

void TCanvas::SetPixel(int x, int y, TColor colour) {
    pixels_[IndexOf(x, y)] = colour;
}

// Nearest-neighbour scaling by integer division: drawing 6 columns into 12, x = 5 reads source
// column 5 * 6 / 12 = 2, so each source column appears twice.
void TCanvas::StretchDraw(const TRect& rect, const TBitmap& source) {
    const int rect_width = rect.Right - rect.Left;
    const int rect_height = rect.Bottom - rect.Top;
    if (rect_width <= 0 || rect_height <= 0 || source.Width() == 0 || source.Height() == 0) {
        return;
    }
    const TCanvas& from = source.Canvas();
    // Both ranges are cut to this surface, and a point of the rectangle maps into the source,
    // so the pixels are indexed without IndexOf's check: the glyph sets are drawn this way
    // at start-up, a million pixels.
    for (int y = std::max(rect.Top, 0); y < std::min(rect.Bottom, height_); ++y) {
        TColor* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
        const TColor* from_row =
            from.pixels_.data() +
            static_cast<std::size_t>((y - rect.Top) * from.height_ / rect_height) * from.width_;
        for (int x = std::max(rect.Left, 0); x < std::min(rect.Right, width_); ++x) {
            TColor& target = row[x];
            if (copy_mode_ == TCopyMode::cmDstInvert) {
                // Flips the 24 colour bits, so black and white change places and a second pass
                // restores the picture. Transparency plays no part here.
                target ^= clWhite;
                continue;
            }
            const TColor colour = from_row[(x - rect.Left) * from.width_ / rect_width];
            if (!(source.Transparent() && colour == source.TransparentColor())) {
                target = colour;
            }
        }
    }
}

TBitmap::TBitmap(int width, int height) : canvas_(width, height) {}

}  // namespace lumetra
