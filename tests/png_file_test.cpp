// The PNG sheets of lumetra-glyphs, read back with libpng's own decoder.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "glyphs/bitmap.h"
#include "glyphs/png_file.h"

using namespace lumetra;

namespace {

struct Decoded {
    bool palette = false;  // stored with a colour palette
    int width = 0, height = 0;
    std::vector<TColor> pixels;  // row by row, 0x00BBGGRR
};

// libpng's simplified API works in two calls that share one png_image: the first reads the header,
// the second the pixels. After the first, format describes the file as stored, so the palette flag
// has to be taken before format is overwritten with the layout wanted for the output.
Decoded ReadPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error(std::string("cannot read the PNG: ") + image.message);
    }
    Decoded decoded;
    decoded.palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    decoded.width = static_cast<int>(image.width);
    decoded.height = static_cast<int>(image.height);
    image.format = PNG_FORMAT_RGB;
    // The size macro works from image.format, so it comes after the switch to RGB: 3 bytes a
    // pixel, 2553 for a sheet of 37 by 23.
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        throw std::runtime_error(std::string("cannot decode the PNG: ") + image.message);
    }
    // Red lands in the low byte and blue in the third: the bytes 45 03 01 (hex) become 0x010345.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        decoded.pixels.push_back(rgb[i] | rgb[i + 1] << 8 | rgb[i + 2] << 16);
    }
    return decoded;
}

std::vector<TColor> Pixels(const TBitmap& bitmap) {
    std::vector<TColor> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            pixels.push_back(bitmap.Canvas().Pixel(x, y));
        }
    }
    return pixels;
}

}  // namespace

TEST(WritePng, EveryPixelComesBackAsDrawn) {
    struct Case {
        const char* name;
        int colours;
        bool palette;
    } cases[] = {
        {"black and white", 2, true},  {"a glyph sheet's grey too", 3, true},
        {"a full palette", 256, true}, {"one colour more than a palette holds", 257, false},
        {"many colours", 600, false},
    };
    for (const Case& c : cases) {
        // Distinct colours in every channel, so that a swapped red and blue shows.
        TBitmap bitmap(37, 23);
        for (int y = 0; y < bitmap.Height(); ++y) {
            for (int x = 0; x < bitmap.Width(); ++x) {
                // A sheet of 37 by 23 has 851 pixels, more than the 600 colours of the largest
                // case, so n takes each value below c.colours.
                const auto n = static_cast<TColor>((y * bitmap.Width() + x) % c.colours);
                // The multiplier is odd, so distinct n stay distinct modulo 2^24. For n = 1 the
                // colour is 0x010345: red 0x45, green 0x03, blue 0x01.
                bitmap.Canvas().SetPixel(x, y, (n * 0x010305u + 0x000040u) & 0xFFFFFF);
            }
        }
        const auto path = std::filesystem::temp_directory_path() /
                          ("lumetra-sheet-" + std::to_string(::getpid()) + ".png");
        WritePng(path.string(), bitmap);
        const Decoded decoded = ReadPng(path);
        std::filesystem::remove(path);
        EXPECT_EQ(decoded.width, 37) << c.name;
        EXPECT_EQ(decoded.height, 23) << c.name;
        EXPECT_EQ(decoded.palette, c.palette) << c.name;
        // Compared as one truth value, so that a mismatch does not print two lists of 851 pixels.
        EXPECT_TRUE(decoded.pixels == Pixels(bitmap)) << c.name;
    }
}

TEST(WritePng, AFileThatCannotBeWrittenNamesItsPath) {
    TBitmap bitmap(2, 2);
    const std::string path = "/nonexistent-lumetra-folder/sheet.png";
    try {
        WritePng(path, bitmap);
        FAIL() << "no error for " << path;
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}
