/*
 * Builds the three glyph sets from the packed tables and publishes them through global pointers.
 * Each constructor unpacks a code's rows into a small one-pixel-per-dot bitmap, then lets
 * StretchDraw double it into the glyph and marks the background colour as transparent. Font8 and
 * MiniFont go through a string of nibbles, one per hex digit, while Font7Euro reads its records
 * directly.
 */
#include "glyphs/glyphs.h"

#include <string>

#include "glyphs/glyph_data.h"
#include "utils/utils.h"

namespace lumetra {

// Null until InitGlyphSets has run, so nothing may dereference them earlier.
std::unique_ptr<const Tfont8> Font8;
std::unique_ptr<const Tminifont> MiniFont;
std::unique_ptr<const Tfont7Euro> Font7Euro;

namespace {

// Bit n is column n, counted from the left: bits 5 (binary 0101) gives black in columns 0 and 2.
constexpr TColor Ink(unsigned bits, int column) {
    return (bits >> column) & 1 ? clBlack : clWhite;
}

void MakeTransparent(TBitmap& bitmap, TColor colour) {
    bitmap.SetTransparentColor(colour);
    bitmap.SetTransparent(true);
}

}  // namespace

Tfont8::Tfont8() {
    const std::string nibbles = HexDigitsToNibbles(std::string(Font8Data));
    TBitmap work(6, 8);
    const TRect rect{0, 0, 12, 16};
    for (int c = 0; c < 256; ++c) {
        TBitmap& glyph = Glyphs[c];
        TBitmap& inverse = Glyphs[256 + c];
        glyph = TBitmap(12, 16);
        inverse = TBitmap(12, 16);
        for (int row = 0; row < 8; ++row) {
            // Code 65, row 1 reads nibbles 65 * 16 + 2 = 1042 for columns 0-3 and 1043 for columns
            // 4-5.
            const unsigned low = static_cast<unsigned char>(nibbles[c * 16 + row * 2]);
            const unsigned high = static_cast<unsigned char>(nibbles[c * 16 + row * 2 + 1]);
            for (int column = 0; column < 6; ++column) {
                work.Canvas().SetPixel(column, row,
                                       column < 4 ? Ink(low, column) : Ink(high, column - 4));
            }
        }
        glyph.Canvas().StretchDraw(rect, work);
        MakeTransparent(glyph, clWhite);
        // The copy must come first: cmDstInvert ignores work's pixels and flips what the surface
        // already holds. The background is black afterwards, hence the other transparent colour.
        inverse.Canvas().StretchDraw(rect, work);
        inverse.Canvas().SetCopyMode(TCopyMode::cmDstInvert);
        inverse.Canvas().StretchDraw(rect, work);
        MakeTransparent(inverse, clBlack);
    }
}

Tminifont::Tminifont() {
    const std::string nibbles = HexDigitsToNibbles(std::string(MiniFontData));
    for (int c = 0; c < 256; ++c) {
        TBitmap& glyph = Glyphs[c];
        TBitmap& cell = Glyphs[256 + c];
        glyph = TBitmap(8, 12);
        cell = TBitmap(4, 6);
        for (int row = 0; row < 6; ++row) {
            // The second digit of each row is skipped, as it carries no columns.
            const unsigned bits = static_cast<unsigned char>(nibbles[c * 12 + row * 2]);
            for (int column = 0; column < 4; ++column) {
                cell.Canvas().SetPixel(column, row, Ink(bits, column));
            }
        }
        glyph.Canvas().StretchDraw({0, 0, 8, 12}, cell);
        MakeTransparent(glyph, clWhite);
    }
}

Tfont7Euro::Tfont7Euro() {
    // Rows 6 and 7 are never written and stay white from construction, so the six-row glyphs get
    // four white rows at the bottom after doubling.
    TBitmap work(6, 8);
    for (int c = 0; c < 256; ++c) {
        const auto& record = Font7EuroTable[c < 32 ? 0 : c - 32];
        TBitmap& glyph = Glyphs[c];
        // A width of 3 gives 6 pixels, which keep work's columns 0 to 2; a width of 7 gives 14, of
        // which the last two stay white.
        glyph = TBitmap(2 * record[0], 16);
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 6; ++column) {
                work.Canvas().SetPixel(column, row, Ink(record[row + 1], column));
            }
        }
        // The work bitmap is 6 columns wide whatever the glyph's width: a wider glyph keeps
        // white columns on its right, a narrower one is cut off.
        glyph.Canvas().StretchDraw({0, 0, 12, 16}, work);
        MakeTransparent(glyph, clWhite);
    }
}

void InitGlyphSets() {
    Font8 = std::make_unique<const Tfont8>();
    MiniFont = std::make_unique<const Tminifont>();
    Font7Euro = std::make_unique<const Tfont7Euro>();
}

}  // namespace lumetra
