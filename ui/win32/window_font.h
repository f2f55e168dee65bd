// The window's font at the dpi it is shown at. At 96 pixels per inch: "MS Sans Serif", 11-pixel
// characters (8 points), where the system has that face. A bitmap face cannot grow with the
// layout, so at any other dpi, and where that face is missing, the window takes the system's
// message face at the largest pixel size (the described 11 pixels scaled, or the system's own
// where that is smaller) at which every caption fits its box.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace lumetra {

struct TFontDeleter {
    void operator()(HFONT font) const { ::DeleteObject(font); }
};
using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter>;

// The layout is drawn for 96 pixels per inch; a length of it at `dpi`.
constexpr UINT LayoutDpi = 96;
int Scaled(int length, UINT dpi);

// A caption and the box it is drawn in, in layout pixels (a button's box less its frame).
struct TCaptionBox {
    std::wstring Text;
    SIZE Box;
};

// The window's captions in their boxes, as laid out.
std::vector<TCaptionBox> WindowCaptions();

// Whether `font` draws `caption.Text` whole inside `caption.Box` scaled to `dpi`.
bool Fits(HFONT font, const TCaptionBox& caption, UINT dpi);

// The font for the window at `dpi`, whose captions are `captions`.
TFont WindowFont(UINT dpi, const std::vector<TCaptionBox>& captions);

}  // namespace lumetra
