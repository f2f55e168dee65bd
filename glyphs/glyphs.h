// The calculator's character set as ready-made bitmaps, built once at start-up.
#pragma once

#include <array>
#include <memory>

#include "glyphs/bitmap.h"

namespace lumetra {

// 6 x 8 cells at double size. Glyphs[c]: code c, black on white, transparent white;
// Glyphs[256 + c]: the same inverted, white on black, transparent black.
class Tfont8 {
  public:
    Tfont8();
    std::array<TBitmap, 512> Glyphs;
};

// 4 x 6 cells. Glyphs[c]: code c at double size, black on white, transparent white;
// Glyphs[256 + c]: the cell itself, 4 x 6, not transparent.
class Tminifont {
  public:
    Tminifont();
    std::array<TBitmap, 512> Glyphs;
};

// A proportional font of six rows at double size: Glyphs[c] is (2 x width) x 16, black on
// white, transparent white. Codes below 32 are the space.
class Tfont7Euro {
  public:
    Tfont7Euro();
    std::array<TBitmap, 256> Glyphs;
};

extern std::unique_ptr<const Tfont8> Font8;
extern std::unique_ptr<const Tminifont> MiniFont;
extern std::unique_ptr<const Tfont7Euro> Font7Euro;

// Builds Font8, MiniFont and Font7Euro, in that order. Runs at start-up after InitCrcTable.
void InitGlyphSets();

}  // namespace lumetra
