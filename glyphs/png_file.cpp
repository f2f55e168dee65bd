#include "glyphs/png_file.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace lumetra {

namespace {

// A colour as the three bytes a PNG stores: red, green, blue. TColor keeps red lowest.
void PutRgb(std::vector<std::uint8_t>& out, TColor colour) {
    out.push_back(static_cast<std::uint8_t>(colour & 0xFF));
    out.push_back(static_cast<std::uint8_t>((colour >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((colour >> 16) & 0xFF));
}

}  // namespace

void WritePng(const std::string& path, const TBitmap& bitmap) {
    // Up to 256 colours go into a palette, one byte a pixel; more are written as RGB.
    std::vector<TColor> palette;
    for (int y = 0; y < bitmap.Height() && palette.size() <= 256; ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor colour = bitmap.Canvas().Pixel(x, y);
            if (std::find(palette.begin(), palette.end(), colour) == palette.end()) {
                palette.push_back(colour);
            }
        }
    }
    const bool indexed = palette.size() <= 256;

    std::vector<std::uint8_t> colormap;
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor colour = bitmap.Canvas().Pixel(x, y);
            if (indexed) {
                pixels.push_back(static_cast<std::uint8_t>(
                    std::find(palette.begin(), palette.end(), colour) - palette.begin()));
            } else {
                PutRgb(pixels, colour);
            }
        }
    }
    if (indexed) {
        for (const TColor colour : palette) {
            PutRgb(colormap, colour);
        }
    }

    // libpng's simplified interface: no setjmp of ours, and the reason of a failure (the
    // system's text when the file cannot be opened) comes back in `message`.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.Width());
    image.height = static_cast<png_uint_32>(bitmap.Height());
    image.format = indexed ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    image.colormap_entries = static_cast<png_uint_32>(indexed ? palette.size() : 0);
    const int written = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0,
                                                indexed ? colormap.data() : nullptr);
    png_image_free(&image);
    if (written == 0) {
        throw std::runtime_error("cannot write " + path + ": " + image.message);
    }
}

}  // namespace lumetra
