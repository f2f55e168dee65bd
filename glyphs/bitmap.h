// A small bitmap with a drawing surface: just what the glyph sets need to be built without a
// window toolkit.
#pragma once

#include <cstdint>
#include <vector>

namespace lumetra {

// An RGB colour, 0x00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

// The raster operations a drawing surface applies when a bitmap is drawn onto it.
enum class TCopyMode : std::uint32_t {
    cmSrcCopy = 0x00CC0020,    // the source's pixels replace the surface's
    cmDstInvert = 0x00550009,  // the source is ignored; every pixel of the rectangle is inverted
};

struct TRect {
    int Left, Top, Right, Bottom;
};

class TBitmap;

// The drawing surface of a bitmap: its pixels, row by row, and the copy mode.
class TCanvas {
  public:
    TCanvas(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Raise std::out_of_range for a point outside the surface.
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor colour);

    TCopyMode CopyMode() const { return copy_mode_; }
    void SetCopyMode(TCopyMode mode) { copy_mode_ = mode; }

    // Draws the whole of `source` scaled into `rect` with the copy mode as raster operation.
    // What falls outside the surface is cut off. A transparent source leaves the surface
    // showing wherever the source has its transparent colour.
    void StretchDraw(const TRect& rect, const TBitmap& source);

  private:
    std::size_t IndexOf(int x, int y) const;

    int width_;
    int height_;
    std::vector<TColor> pixels_;
    TCopyMode copy_mode_ = TCopyMode::cmSrcCopy;
};

class TBitmap {
  public:
    // An empty bitmap, 0 x 0.
    TBitmap() : TBitmap(0, 0) {}
    // All white. Raises std::invalid_argument for a negative size.
    TBitmap(int width, int height);

    int Width() const { return canvas_.Width(); }
    int Height() const { return canvas_.Height(); }
    TCanvas& Canvas() { return canvas_; }
    const TCanvas& Canvas() const { return canvas_; }

    // The transparent colour is fixed, never taken from the picture.
    TColor TransparentColor() const { return transparent_colour_; }
    void SetTransparentColor(TColor colour) { transparent_colour_ = colour; }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on) { transparent_ = on; }

  private:
    TCanvas canvas_;
    TColor transparent_colour_ = clWhite;
    bool transparent_ = false;
};

}  // namespace lumetra
