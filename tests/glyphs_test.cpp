/*
 * Checks bitmap drawing, the glyph data tables, the fonts built from them and the parser that
 * turns drawn pictures into glyph records. Expected pixels are worked out here straight from the
 * tables by small decoders and then compared with what the fonts drew, so a slip in the fonts' own
 * decoding shows up as a difference. Bitmaps are turned into rows of '#' and '.', which makes a
 * failure print as a picture. The font tests share global glyph sets that the GlyphSets fixture
 * fills before its first test; the remaining tests do without them.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs/bitmap.h"
#include "glyphs/glyph_data.h"
#include "glyphs/glyph_pictures.h"
#include "glyphs/glyphs.h"
#include "utils/utils.h"

using namespace lumetra;

namespace {

// The digit's position in the string is its value: 'A' stands at 10. A lower-case letter throws
// instead of counting as its value, so the format test can use a bare call as its check.
int Hex(char digit) {
    const std::string_view digits = "0123456789ABCDEF";
    const auto at = digits.find(digit);
    if (at == std::string_view::npos) {
        throw std::invalid_argument(std::string("not an upper-case hex digit: ") + digit);
    }
    return static_cast<int>(at);
}

// The data formats read independently of the glyph classes: is the cell pixel black?
bool Font8Ink(int code, int column, int row) {
    // Sixteen digits make one code, two for each of eight rows. The first digit holds columns 0 to
    // 3, the second columns 4 and 5, with the lowest bit at the left. Code 65 begins with "E0"; E
    // is 1110 in binary, so its row 0 is ".###..".
    const char digit = Font8Data[code * 16 + row * 2 + (column < 4 ? 0 : 1)];
    return (Hex(digit) >> (column < 4 ? column : column - 4)) & 1;
}

// Twelve digits make one code, two for each of six rows, but only the first of a pair carries
// pixels, lowest bit at the left. Row 1 of code 65 is "50"; 5 is 0101 in binary, which draws
// "#.#.".
bool MiniFontInk(int code, int column, int row) {
    return (Hex(MiniFontData[code * 12 + row * 2]) >> column) & 1;
}

// The table starts at code 32, so code 65 is entry 33. Codes below 32 have no entry and take that
// of the space, which is how the font is expected to show them.
const std::array<std::uint8_t, 7>& Font7EuroRecord(int code) {
    return Font7EuroTable[code < 32 ? 0 : code - 32];
}

// '#' black, '.' white, one string per pixel row.
std::vector<std::string> Picture(const TBitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor colour = bitmap.Canvas().Pixel(x, y);
            // A third colour becomes '?', which no expected picture contains, so it fails the
            // comparison instead of passing for white.
            row += colour == clBlack ? '#' : colour == clWhite ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Scales a picture by two in both directions, as the fonts do with their cells: the row ".#"
// becomes two rows of "..##".
std::vector<std::string> Doubled(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& row : rows) {
        std::string wide;
        for (char c : row) {
            wide += std::string(2, c);
        }
        out.push_back(wide);
        out.push_back(wide);
    }
    return out;
}

TBitmap FromPicture(const std::vector<std::string>& rows) {
    // The size comes from the number of rows and the length of the first one, so there must be at
    // least one row and none may be shorter than the first. Any character but '#' gives white.
    TBitmap bitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            bitmap.Canvas().SetPixel(x, y, rows[y][x] == '#' ? clBlack : clWhite);
        }
    }
    return bitmap;
}

// GoogleTest runs SetUpTestSuite once for the suite, so the tests below share the same glyph
// objects. They must only read them: a change made by one test would still be there in the next.
class GlyphSets : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        InitCrcTable();
        InitGlyphSets();
    }
};

}  // namespace

TEST(TBitmap, NewBitmapIsWhiteAndStretchDrawScalesWholeSource) {
    TBitmap target(6, 4);
    EXPECT_EQ(Picture(target), (std::vector<std::string>{"......", "......", "......", "......"}));

    const TBitmap source = FromPicture({"#..", ".#."});
    // The rectangle is left, top, right, bottom, with right and bottom just outside it. It is 6 by
    // 4 for a source of 3 by 2, so one source pixel covers 2 by 2 target pixels.
    target.Canvas().StretchDraw({0, 0, 6, 4}, source);
    EXPECT_EQ(Picture(target), (std::vector<std::string>{"##....", "##....", "..##..", "..##.."}));

    // Into a smaller rectangle at an offset; pixels outside the rectangle stay as they were.
    TBitmap small(5, 3);
    // This rectangle is 3 by 2, the size of the source, so the pixels are copied one to one from
    // (1,1) on.
    small.Canvas().StretchDraw({1, 1, 4, 3}, source);
    EXPECT_EQ(Picture(small), (std::vector<std::string>{".....", ".#...", "..#.."}));

    // A rectangle reaching beyond the surface is cut off, not wrapped.
    TBitmap narrow(4, 4);
    // At twice the size the black source column 2 falls on x 4 and 5, both outside a target 4
    // wide. Had it wrapped, it would show at x 0 and 1.
    narrow.Canvas().StretchDraw({0, 0, 6, 4}, FromPicture({"..#", "..#"}));
    EXPECT_EQ(Picture(narrow), (std::vector<std::string>{"....", "....", "....", "...."}));
    // Starting at x -2, the same column falls on x 2 and 3. Cutting off the left part must not
    // change the scale or shift the picture.
    narrow.Canvas().StretchDraw({-2, 0, 4, 4}, FromPicture({"..#", "..#"}));
    EXPECT_EQ(Picture(narrow), (std::vector<std::string>{"..##", "..##", "..##", "..##"}));
    // And above and below: rows -1 to 4 of the rectangle take source rows 0 to 3.
    TBitmap low(2, 3);
    // Six rows share four source rows, so row k of the rectangle takes source row k * 4 / 6
    // rounded down. The visible rows are k = 1, 2 and 3, which give source rows 0, 1 and 2.
    low.Canvas().StretchDraw({0, -1, 2, 5}, FromPicture({"#.", ".#", "##", ".."}));
    EXPECT_EQ(Picture(low), (std::vector<std::string>{"#.", ".#", "##"}));
}

TEST(TBitmap, DestinationInvertIgnoresTheSourceAndStaysSet) {
    TBitmap target = FromPicture({"#...", "....", "..##"});
    target.Canvas().SetCopyMode(TCopyMode::cmDstInvert);
    EXPECT_EQ(static_cast<std::uint32_t>(target.Canvas().CopyMode()), 0x550009u);
    // A black source makes the point: if its pixels were used at all, the rectangle could come out
    // black. Instead "#.." turns into ".##", and the column and row outside the 3 by 2 rectangle
    // keep their pixels.
    const TBitmap all_black = FromPicture({"##", "##"});
    target.Canvas().StretchDraw({0, 0, 3, 2}, all_black);
    EXPECT_EQ(Picture(target), (std::vector<std::string>{".##.", "###.", "..##"}));
    // Any colour is inverted, not only black and white.
    target.Canvas().SetPixel(3, 0, 0x123456);
    target.Canvas().StretchDraw({3, 0, 4, 1}, all_black);
    EXPECT_EQ(target.Canvas().Pixel(3, 0), 0xEDCBA9u);
    // The mode stays until changed: a second draw undoes the first.
    target.Canvas().StretchDraw({0, 0, 3, 2}, all_black);
    // Only three columns are compared, because the pixel at (3,0) still holds the odd colour and
    // would print as '?'.
    EXPECT_EQ(Picture(target)[0].substr(0, 3), "#..");
}

TEST(TBitmap, TransparentSourceLeavesTheTargetShowing) {
    TBitmap source = FromPicture({"#.", ".#"});
    TBitmap target(2, 2);
    for (int i = 0; i < 4; ++i) {
        target.Canvas().SetPixel(i % 2, i / 2, 0x0000FF);
    }
    EXPECT_FALSE(source.Transparent());
    // Two settings work together: the colour to leave out, and the switch, which is off in a new
    // bitmap. With both set, white source pixels leave the target's 0x0000FF in place.
    source.SetTransparentColor(clWhite);
    source.SetTransparent(true);
    target.Canvas().StretchDraw({0, 0, 2, 2}, source);
    EXPECT_EQ(target.Canvas().Pixel(0, 0), clBlack);
    EXPECT_EQ(target.Canvas().Pixel(1, 0), 0x0000FFu);
    EXPECT_EQ(target.Canvas().Pixel(0, 1), 0x0000FFu);
    EXPECT_EQ(target.Canvas().Pixel(1, 1), clBlack);
}

TEST(TBitmap, RefusesNegativeSizesAndPointsOutside) {
    EXPECT_THROW(TBitmap(-1, 4), std::invalid_argument);
    TBitmap bitmap(3, 2);
    // Valid positions here are x 0 to 2 and y 0 to 1, so x 3 is the first one past the edge.
    EXPECT_THROW(bitmap.Canvas().SetPixel(3, 0, clBlack), std::out_of_range);
    EXPECT_THROW(bitmap.Canvas().Pixel(0, -1), std::out_of_range);
    TBitmap empty;
    bitmap.Canvas().StretchDraw({0, 0, 3, 2}, empty);  // nothing to draw, no division by zero
    EXPECT_EQ(Picture(bitmap), (std::vector<std::string>{"...", "..."}));
}

TEST(GlyphData, TellingEntriesMatchDigitForDigit) {
    // A font7euro record is the width followed by six rows, lowest bit at the left. For code 65
    // that is width 6, then 0x0E for ".###..".
    struct Case {
        int code;
        std::string font8, minifont;
        std::array<std::uint8_t, 7> font7euro;
    } cases[] = {
        {32, "0000000000000000", "000000000000", {0x05, 0, 0, 0, 0, 0, 0}},
        {48, "E01191513111E000", "605050503000", {0x06, 0x0E, 0x11, 0x19, 0x15, 0x13, 0x0E}},
        {65, "E01111F111111100", "205070505000", {0x06, 0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11}},
        {127, "51A051A051A05100", "50A050A05000", {0x07, 0x15, 0x2A, 0x15, 0x2A, 0x15, 0x2A}},
        {160, "C02170207021C000", "601030106000", {0x06, 0x1C, 0x02, 0x0F, 0x07, 0x02, 0x1C}},
    };
    // Code 0 is checked apart from the cases because Font7EuroTable has no entry for it, and the
    // loop reads all three tables.
    EXPECT_EQ(Font8Data.substr(0, 16), "0000E0E0E0000000");
    EXPECT_EQ(MiniFontData.substr(0, 12), "007070700000");
    for (const Case& c : cases) {
        EXPECT_EQ(Font8Data.substr(c.code * 16, 16), c.font8) << c.code;
        EXPECT_EQ(MiniFontData.substr(c.code * 12, 12), c.minifont) << c.code;
        EXPECT_EQ(Font7EuroTable[c.code - 32], c.font7euro) << c.code;
    }
}

TEST(GlyphData, KeepsToItsFormats) {
    ASSERT_EQ(Font8Data.size(), 4096u);
    for (std::size_t i = 0; i < Font8Data.size(); ++i) {
        const int value = Hex(Font8Data[i]);
        if (i % 2 == 1) {
            EXPECT_LE(value, 3) << "code " << i / 16 << ": columns 4 and 5 only";
        }
    }
    ASSERT_EQ(MiniFontData.size(), 3072u);
    for (std::size_t i = 0; i < MiniFontData.size(); ++i) {
        // The result is dropped on purpose: the call is made because it throws on anything but an
        // upper-case hex digit.
        Hex(MiniFontData[i]);
        if (i % 2 == 1) {
            EXPECT_EQ(MiniFontData[i], '0') << "code " << i / 12;
        }
    }
    std::set<int> widths;
    for (std::size_t k = 0; k < Font7EuroTable.size(); ++k) {
        const auto& record = Font7EuroTable[k];
        widths.insert(record[0]);
        EXPECT_GE(record[0], 2) << "code " << k + 32;
        EXPECT_LE(record[0], 7) << "code " << k + 32;
        for (int row = 1; row <= 6; ++row) {
            // Two separate limits: bits 6 and 7 are clear whatever the width, so ink stays in
            // columns 0 to 5, and the shift finds ink beyond the glyph's own width. A glyph of
            // width 2 may use only bits 0 and 1.
            EXPECT_EQ(record[row] & 0xC0, 0) << "code " << k + 32 << " row " << row - 1;
            EXPECT_EQ(record[row] >> record[0], 0) << "code " << k + 32 << " row " << row - 1;
        }
    }
    // The set is ordered, so its ends are the narrowest and widest glyph. Both limits of the range
    // above must really occur.
    EXPECT_EQ(*widths.begin(), 2);
    EXPECT_EQ(*widths.rbegin(), 7);
}

TEST_F(GlyphSets, Font8ShowsEachCellDoubledAndItsInverse) {
    const TBitmap& a = Font8->Glyphs[65];
    ASSERT_EQ(a.Width(), 12);
    ASSERT_EQ(a.Height(), 16);
    // Rows 0 and 1 both come from cell row 0, "E0". Row 6 comes from cell row 3, "F1", which fills
    // columns 0 to 4 and so ten pixels.
    EXPECT_EQ(Picture(a)[0], "..######....");
    EXPECT_EQ(Picture(a)[1], "..######....");
    EXPECT_EQ(Picture(a)[6], "##########..");
    EXPECT_TRUE(a.Transparent());
    EXPECT_EQ(a.TransparentColor(), clWhite);

    for (int c = 0; c < 256; ++c) {
        const TBitmap& glyph = Font8->Glyphs[c];
        // The second half of the set holds the inverses: code 65 is at 321. There black is the
        // background, so black is the transparent colour.
        const TBitmap& inverse = Font8->Glyphs[256 + c];
        ASSERT_EQ(glyph.Width(), 12) << c;
        ASSERT_EQ(glyph.Height(), 16) << c;
        ASSERT_EQ(inverse.Width(), 12) << c;
        ASSERT_EQ(inverse.Height(), 16) << c;
        EXPECT_TRUE(inverse.Transparent()) << c;
        EXPECT_EQ(inverse.TransparentColor(), clBlack) << c;
        EXPECT_EQ(inverse.Canvas().CopyMode(), TCopyMode::cmDstInvert) << c;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 12; ++x) {
                const TColor ink = Font8Ink(c, x / 2, y / 2) ? clBlack : clWhite;
                ASSERT_EQ(glyph.Canvas().Pixel(x, y), ink) << c << " at " << x << "," << y;
                // XOR with clWhite swaps black and white, so the inverse is checked against the
                // same ink value as the plain glyph.
                ASSERT_EQ(inverse.Canvas().Pixel(x, y), ink ^ clWhite)
                    << c << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(GlyphSets, Font8LowCodesShowTheSquareExceptTheirOwnSigns) {
    const std::set<int> own = {10, 13, 28, 29, 30, 31};
    const auto square = Picture(Font8->Glyphs[0]);
    for (int c = 1; c < 32; ++c) {
        if (own.count(c)) {
            EXPECT_NE(Picture(Font8->Glyphs[c]), square) << c;
        } else {
            EXPECT_EQ(Picture(Font8->Glyphs[c]), square) << c;
        }
    }
}

TEST_F(GlyphSets, MiniFontKeepsTheCellBesideItsDoubledGlyph) {
    const std::vector<std::string> a = {".#..", "#.#.", "###.", "#.#.", "#.#.", "...."};
    // MiniFont uses its second half differently from Font8: 321 is 256 + 65, the cell at its own
    // size of 4 by 6, while 65 is the doubled glyph.
    EXPECT_EQ(Picture(MiniFont->Glyphs[321]), a);
    EXPECT_FALSE(MiniFont->Glyphs[321].Transparent());
    EXPECT_EQ(Picture(MiniFont->Glyphs[65]), Doubled(a));
    EXPECT_TRUE(MiniFont->Glyphs[65].Transparent());
    EXPECT_EQ(MiniFont->Glyphs[65].TransparentColor(), clWhite);

    for (int c = 0; c < 256; ++c) {
        const TBitmap& cell = MiniFont->Glyphs[256 + c];
        ASSERT_EQ(cell.Width(), 4) << c;
        ASSERT_EQ(cell.Height(), 6) << c;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(cell.Canvas().Pixel(x, y), MiniFontInk(c, x, y) ? clBlack : clWhite)
                    << c << " at " << x << "," << y;
            }
        }
        EXPECT_EQ(Picture(MiniFont->Glyphs[c]), Doubled(Picture(cell))) << c;
        EXPECT_TRUE(MiniFont->Glyphs[c].Transparent()) << c;
    }
    // Below 32 only 28 to 31 differ from the square of code 0.
    for (int c = 1; c < 32; ++c) {
        // Compares two truth values, so it checks both ways: codes 1 to 27 must match the square
        // and 28 to 31 must not.
        EXPECT_EQ(Picture(MiniFont->Glyphs[256 + c]) == Picture(MiniFont->Glyphs[256]), c < 28)
            << c;
    }
}

TEST_F(GlyphSets, Font7EuroIsProportionalWithWhiteRowsBelow) {
    EXPECT_EQ(Font7Euro->Glyphs[105].Width(), 4);
    EXPECT_EQ(Font7Euro->Glyphs[105].Height(), 16);
    for (int c = 0; c <= 32; ++c) {
        const TBitmap& space = Font7Euro->Glyphs[c];
        // The space has width 5 in its record, doubled to 10, and codes 0 to 31 borrow that
        // record.
        ASSERT_EQ(space.Width(), 10) << c;
        ASSERT_EQ(space.Height(), 16) << c;
        EXPECT_EQ(Picture(space), std::vector<std::string>(16, std::string(10, '.'))) << c;
    }
    const auto checkerboard = Picture(Font7Euro->Glyphs[127]);
    ASSERT_EQ(checkerboard.size(), 16u);
    ASSERT_EQ(checkerboard[0].size(), 14u);
    // The first row of code 127 is 0x15, bits 0, 2 and 4, hence "#.#.#.." before doubling. The
    // next is 0x2A, bits 1, 3 and 5, and appears from pixel row 2 on.
    EXPECT_EQ(checkerboard[0], "##..##..##....");
    EXPECT_EQ(checkerboard[2], "..##..##..##..");

    for (int c = 0; c < 256; ++c) {
        const TBitmap& glyph = Font7Euro->Glyphs[c];
        const auto& record = Font7EuroRecord(c);
        ASSERT_EQ(glyph.Width(), 2 * record[0]) << c;
        ASSERT_EQ(glyph.Height(), 16) << c;
        EXPECT_TRUE(glyph.Transparent()) << c;
        EXPECT_EQ(glyph.TransparentColor(), clWhite) << c;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < glyph.Width(); ++x) {
                // Six record rows fill pixel rows 0 to 11; the test on y also keeps the index
                // within the record, as 1 + 11 / 2 is 6. The test on x leaves the seventh column
                // of the widest glyphs white.
                const bool ink = y < 12 && x < 12 && ((record[1 + y / 2] >> (x / 2)) & 1);
                ASSERT_EQ(glyph.Canvas().Pixel(x, y), ink ? clBlack : clWhite)
                    << c << " at " << x << "," << y;
            }
        }
    }
}

TEST(GlyphPictures, ReadsBandsOfPicturesSideBySide) {
    // Parses three pictures of two rows, the first for code 0x41. A blank line starts a new band
    // with its own label, and pictures may differ in width. Being constexpr, the result can be
    // checked while compiling.
    constexpr auto pictures = glyph_pictures::Parse<3, 2>(
        "0x41 A B\n"
        "     #. .##\n"
        "     .# #..\n"
        "\n"
        "0x43 C\n"
        "  ..\n"
        "  ##\n",
        0x41);
    // The leftmost pixel is bit 0: "#." gives 0x01 and ".#" gives 0x02. In the next picture ".##"
    // sets bits 1 and 2, which is 0x06.
    static_assert(pictures[0].width == 2 && pictures[0].rows[0] == 0x01 &&
                  pictures[0].rows[1] == 0x02);
    static_assert(pictures[1].width == 3 && pictures[1].rows[0] == 0x06 &&
                  pictures[1].rows[1] == 0x01);
    static_assert(pictures[2].width == 2 && pictures[2].rows[0] == 0 &&
                  pictures[2].rows[1] == 0x03);
}

TEST(GlyphPictures, RefusesMalformedPictures) {
    // At compile time each of these stops the build; here they raise.
    const char* bad[] = {
        "0x42 A B\n #. .#\n .# #.\n",          // the label does not name the first code
        "0x41 A B\n #. .#\n .# #.#\n",         // a picture changes width
        "0x41 A B\n #. .#\n .#\n",             // a row holds fewer pictures
        "0x41 A B\n #. .x\n .# #.\n",          // not a pixel
        "0x41 A B\n #. .#\n",                  // a band without its last row
        "0x41 A\n #.\n .#\n",                  // fewer pictures than codes
        "A B\n #. .#\n .# #.\n",               // no label
        "0x41 A B C\n #. .# ##\n .# #. ##\n",  // more pictures than codes
    };
    for (const char* text : bad) {
        // The inner brackets are needed: without them the macro would take the comma between the
        // template arguments for one between its own.
        EXPECT_THROW((glyph_pictures::Parse<2, 2>(text, 0x41)), std::logic_error) << text;
    }
    // Font7Euro: a glyph may be 7 wide, but its seventh column is always the gap.
    auto font7 = [](const std::string& first_row) {
        // Builds a whole font text of 224 one-picture bands, labelled 0x20 to 0xFF. Only the first
        // row of code 32 varies; the other codes get blank pictures two wide, so a refusal can
        // only come from that row.
        std::string text;
        for (int code = 32; code < 256; ++code) {
            text += "0x" + std::string(1, "0123456789ABCDEF"[code / 16]) +
                    std::string(1, "0123456789ABCDEF"[code % 16]) + "\n";
            for (int row = 0; row < 6; ++row) {
                text += (code == 32 ? (row == 0 ? first_row : std::string(first_row.size(), '.'))
                                    : std::string("..")) +
                        "\n";
            }
        }
        return text;
    };
    // A pixel in the sixth column is bit 5, or 0x20. Index 1 is the first row, since index 0 holds
    // the width.
    EXPECT_EQ(glyph_pictures::Font7EuroRecords(font7(".....#.")).at(0)[1], 0x20);
    EXPECT_THROW(glyph_pictures::Font7EuroRecords(font7("......#")), std::logic_error);
}
