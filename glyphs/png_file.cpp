#include "glyphs/png_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace lumetra {

namespace {

using Bytes = std::string;

void PutBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::uint32_t Crc32(const Bytes& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const Bytes& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (unsigned char byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const Bytes body = type + data;
    out += body;
    PutBig32(out, Crc32(body));
}

// A zlib stream of stored (uncompressed) deflate blocks.
Bytes StoredZlib(const Bytes& raw) {
    Bytes out = "\x78\x01";
    std::size_t at = 0;
    do {
        const std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + size == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(size & 0xFF));
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(~size & 0xFF));
        out.push_back(static_cast<char>((~size >> 8) & 0xFF));
        out.append(raw, at, size);
        at += size;
    } while (at < raw.size());
    PutBig32(out, Adler32(raw));
    return out;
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

    Bytes header;
    PutBig32(header, static_cast<std::uint32_t>(bitmap.Width()));
    PutBig32(header, static_cast<std::uint32_t>(bitmap.Height()));
    header.push_back(8);                // bits per sample
    header.push_back(indexed ? 3 : 2);  // colour type: palette or RGB
    header += std::string(3, '\0');     // deflate, no filter method, no interlace

    Bytes rgb;
    for (TColor colour : palette) {
        rgb.push_back(static_cast<char>(colour & 0xFF));
        rgb.push_back(static_cast<char>((colour >> 8) & 0xFF));
        rgb.push_back(static_cast<char>((colour >> 16) & 0xFF));
    }

    Bytes raw;
    for (int y = 0; y < bitmap.Height(); ++y) {
        raw.push_back(0);  // no row filter
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor colour = bitmap.Canvas().Pixel(x, y);
            if (indexed) {
                raw.push_back(static_cast<char>(std::find(palette.begin(), palette.end(), colour) -
                                                palette.begin()));
            } else {
                raw.push_back(static_cast<char>(colour & 0xFF));
                raw.push_back(static_cast<char>((colour >> 8) & 0xFF));
                raw.push_back(static_cast<char>((colour >> 16) & 0xFF));
            }
        }
    }

    Bytes png = "\x89PNG\r\n\x1A\n";
    PutChunk(png, "IHDR", header);
    if (indexed) {
        PutChunk(png, "PLTE", rgb);
    }
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", "");

    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    file.close();
    if (!file) {
        const int error = errno;
        throw std::runtime_error("cannot write " + path +
                                 (error != 0 ? std::string(": ") + std::strerror(error) : ""));
    }
}

}  // namespace lumetra
