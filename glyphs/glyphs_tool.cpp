// lumetra-glyphs: shows the three glyph sets, as text or as PNG sheets.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <string_view>

#include "glyphs/glyphs.h"
#include "glyphs/png_file.h"
#include "lumetra/version.h"
#include "utils/utils.h"

namespace {

using namespace lumetra;

constexpr char kUsage[] =
    "usage: lumetra-glyphs [--text] [--png DIR]\n"
    "       lumetra-glyphs --help | --version\n"
    "  --text     print every glyph as rows of '#' (black) and '.' (white) under a line\n"
    "             \"<set> <index> <width>x<height>\"\n"
    "  --png DIR  write Font8.png, MiniFont.png and Font7Euro.png into DIR\n"
    "  -h, --help print this text\n"
    "  --version  print the program's version\n";

// A view only: the bitmaps belong to the global glyph sets. The name serves both as the prefix in
// the text output and as the PNG's file name.
struct GlyphSet {
    const char* name;
    std::span<const TBitmap> glyphs;
};

// Each glyph is printed at its stored size, so doubled glyphs show every dot as a 2 x 2 block.
void PrintText(const GlyphSet& set) {
    for (std::size_t index = 0; index < set.glyphs.size(); ++index) {
        const TBitmap& glyph = set.glyphs[index];
        std::cout << set.name << ' ' << index << ' ' << glyph.Width() << 'x' << glyph.Height()
                  << '\n';
        for (int y = 0; y < glyph.Height(); ++y) {
            for (int x = 0; x < glyph.Width(); ++x) {
                std::cout << (glyph.Canvas().Pixel(x, y) == clBlack ? '#' : '.');
            }
            std::cout << '\n';
        }
    }
}

// A sheet shows 16 glyphs a row, each in a slot as large as the set's largest glyph, on grey
// (so a glyph's own width shows), with the row's first index in hex on the left. The whole
// sheet is drawn twice enlarged.
constexpr TColor kBackground = 0x808080;
constexpr int kGap = 2;
constexpr int kScale = 2;

// Writes the index as three hex digits, enough for the largest one, 511 (1FF). It uses MiniFont's
// double-size glyphs, 8 pixels wide each, so MiniFont must have been built, whichever set is being
// shown.
void DrawLabel(TBitmap& sheet, int x, int y, std::size_t index) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string text = {kHex[(index >> 8) & 15], kHex[(index >> 4) & 15], kHex[index & 15]};
    for (char c : text) {
        const TBitmap& glyph = MiniFont->Glyphs[static_cast<unsigned char>(c)];
        // The rectangle has the glyph's own size, so nothing is scaled. StretchDraw is used for
        // its transparency, which leaves the grey around the digits.
        sheet.Canvas().StretchDraw({x, y, x + glyph.Width(), y + glyph.Height()}, glyph);
        x += glyph.Width();
    }
}

void WriteSheet(const GlyphSet& set, const std::filesystem::path& dir) {
    int slot_width = 0;
    int slot_height = 0;
    for (const TBitmap& glyph : set.glyphs) {
        slot_width = std::max(slot_width, glyph.Width());
        slot_height = std::max(slot_height, glyph.Height());
    }
    // Three digits of 8 pixels and a gap, 26 in all.
    const int label_width = 3 * 8 + kGap;
    // Rounds up, so that a last row with fewer than 16 glyphs would still get its place.
    const int rows = static_cast<int>((set.glyphs.size() + 15) / 16);
    // At least 12, the height of a label digit, so that labels of neighbouring rows cannot
    // overlap.
    const int row_height = std::max(slot_height, 12) + kGap;
    // For Font8, with slots of 12 x 16, this is 26 + 16 * 14 + 2 = 252 wide and 32 * 18 + 2 = 578
    // high, before enlarging.
    TBitmap sheet(label_width + 16 * (slot_width + kGap) + kGap, rows * row_height + kGap);
    for (int y = 0; y < sheet.Height(); ++y) {
        for (int x = 0; x < sheet.Width(); ++x) {
            sheet.Canvas().SetPixel(x, y, kBackground);
        }
    }
    for (std::size_t index = 0; index < set.glyphs.size(); ++index) {
        const int row = static_cast<int>(index / 16);
        const int column = static_cast<int>(index % 16);
        const int top = kGap + row * row_height;
        if (column == 0) {
            DrawLabel(sheet, kGap, top, index);
        }
        const TBitmap& glyph = set.glyphs[index];
        // Opaque, whatever the glyph's transparency: the sheet shows every pixel.
        const int left = label_width + kGap + column * (slot_width + kGap);
        // Smaller glyphs sit at the top left of their slot. In Font8, column 3 starts at 26 + 2 +
        // 3 * 14 = 70.
        for (int y = 0; y < glyph.Height(); ++y) {
            for (int x = 0; x < glyph.Width(); ++x) {
                sheet.Canvas().SetPixel(left + x, top + y, glyph.Canvas().Pixel(x, y));
            }
        }
    }
    TBitmap large(sheet.Width() * kScale, sheet.Height() * kScale);
    // The factor is whole, so each pixel becomes an even 2 x 2 block. The sheet is not marked
    // transparent, so its white pixels are copied too.
    large.Canvas().StretchDraw({0, 0, large.Width(), large.Height()}, sheet);
    WritePng((dir / (std::string(set.name) + ".png")).string(), large);
}

}  // namespace

// Reads the whole command line before building anything. Returns 0 on success, 2 for a wrong
// command line and 1 when the work throws. Help and version end the run as soon as they are met,
// whatever came before them.
int main(int argc, char** argv) {
    bool text = false;
    std::string png_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--text") {
            text = true;
        } else if (arg == "--png") {
            // Checked before the index moves on, so the loop never reads past the last argument.
            // The next argument is taken as the directory even if it looks like an option.
            if (i + 1 == argc) {
                std::cerr << "lumetra-glyphs: --png needs a directory\n" << kUsage;
                return 2;
            }
            png_dir = argv[++i];
        } else if (arg == "--version") {
            std::cout << "lumetra-glyphs " << kVersion << '\n';
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "lumetra-glyphs: unexpected argument '" << arg << "'\n" << kUsage;
            return 2;
        }
    }
    if (!text && png_dir.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        InitCrcTable();
        InitGlyphSets();
        // The spans point into the sets, so this array can be filled only after InitGlyphSets, and
        // the sets must not be rebuilt while it is in use.
        const GlyphSet sets[] = {
            {"Font8", Font8->Glyphs},
            {"MiniFont", MiniFont->Glyphs},
            {"Font7Euro", Font7Euro->Glyphs},
        };
        if (text) {
            for (const GlyphSet& set : sets) {
                PrintText(set);
            }
        }
        if (!png_dir.empty()) {
            // Creates missing parent directories as well and accepts a directory that exists; a
            // failure throws and ends in the handler below.
            std::filesystem::create_directories(png_dir);
            for (const GlyphSet& set : sets) {
                WriteSheet(set, png_dir);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "lumetra-glyphs: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
