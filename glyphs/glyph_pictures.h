// The glyph data are drawn as text pictures and turned into their packed forms while compiling,
// so a malformed picture stops the build.
//
// A picture text is a series of bands. A band is a label line that begins with the code of its
// first glyph ("0x41 A B C ...", the rest of the line names the glyphs for the reader), followed
// by one line per pixel row, top row first. A row line holds the band's glyphs side by side,
// separated by spaces; '#' is a black pixel, '.' a white one. A glyph's width is the width of
// its picture. Bands follow each other in code order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace lumetra::glyph_pictures {

struct Picture {
    int width = 0;
    // Bit n of a row is column n, the leftmost column being column 0.
    std::array<std::uint8_t, 8> rows{};
};

namespace detail {

constexpr bool IsBlank(std::string_view line) {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    throw std::logic_error("a band label's code is upper-case hexadecimal");
}

// "0x41 ..." gives 0x41.
constexpr int LabelCode(std::string_view line) {
    if (line.size() < 4 || line.substr(0, 2) != "0x") {
        throw std::logic_error("a band begins with a label line such as \"0x41 A B\"");
    }
    return HexValue(line[2]) * 16 + HexValue(line[3]);
}

class Lines {
  public:
    constexpr explicit Lines(std::string_view text) : rest_(text) {}
    constexpr bool Next(std::string_view& line) {
        while (!rest_.empty()) {
            const auto end = rest_.find('\n');
            line = rest_.substr(0, end);
            rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
            if (!IsBlank(line)) {
                return true;
            }
        }
        return false;
    }

  private:
    std::string_view rest_;
};

}  // namespace detail

// Reads `Count` pictures of `Rows` rows each; the first one belongs to `first_code`.
template <std::size_t Count, int Rows>
constexpr std::array<Picture, Count> Parse(std::string_view text, int first_code) {
    static_assert(Rows > 0 && Rows <= 8);
    std::array<Picture, Count> pictures{};
    std::size_t count = 0;
    detail::Lines lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (detail::LabelCode(line) != first_code + static_cast<int>(count)) {
            throw std::logic_error("a band's label code is not the code of its first glyph");
        }
        std::size_t band_size = 0;
        for (int row = 0; row < Rows; ++row) {
            if (!lines.Next(line)) {
                throw std::logic_error("a band ends before its last pixel row");
            }
            std::size_t glyph = 0;
            std::size_t at = line.find_first_not_of(' ');
            while (at != std::string_view::npos) {
                std::size_t end = line.find(' ', at);
                if (end == std::string_view::npos) {
                    end = line.size();
                }
                const std::string_view token = line.substr(at, end - at);
                if (count + glyph >= Count) {
                    throw std::logic_error("more pictures than codes");
                }
                Picture& picture = pictures[count + glyph];
                if (row == 0) {
                    if (token.size() > 8) {
                        throw std::logic_error("a picture is at most 8 pixels wide");
                    }
                    picture.width = static_cast<int>(token.size());
                } else if (static_cast<int>(token.size()) != picture.width) {
                    throw std::logic_error("the rows of a picture differ in width");
                }
                for (std::size_t column = 0; column < token.size(); ++column) {
                    if (token[column] == '#') {
                        picture.rows[row] =
                            static_cast<std::uint8_t>(picture.rows[row] | (1u << column));
                    } else if (token[column] != '.') {
                        throw std::logic_error("a pixel is '#' or '.'");
                    }
                }
                ++glyph;
                at = line.find_first_not_of(' ', end);
            }
            if (row == 0) {
                band_size = glyph;
            } else if (glyph != band_size) {
                throw std::logic_error("the rows of a band hold different numbers of pictures");
            }
        }
        count += band_size;
    }
    if (count != Count) {
        throw std::logic_error("fewer pictures than codes");
    }
    return pictures;
}

namespace detail {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

// Font8: 6 x 8 pictures; per row two digits, columns 0-3 then columns 4-5.
constexpr std::array<char, 256 * 16> Font8Digits(std::string_view text) {
    const auto pictures = Parse<256, 8>(text, 0);
    std::array<char, 256 * 16> digits{};
    std::size_t at = 0;
    for (const Picture& picture : pictures) {
        if (picture.width != 6) {
            throw std::logic_error("a Font8 picture is 6 pixels wide");
        }
        for (std::uint8_t row : picture.rows) {
            digits[at++] = detail::kHexDigits[row & 0x0F];
            digits[at++] = detail::kHexDigits[row >> 4];
        }
    }
    return digits;
}

// MiniFont: 4 x 6 pictures; per row one digit for columns 0-3 and a "0".
constexpr std::array<char, 256 * 12> MiniFontDigits(std::string_view text) {
    const auto pictures = Parse<256, 6>(text, 0);
    std::array<char, 256 * 12> digits{};
    std::size_t at = 0;
    for (const Picture& picture : pictures) {
        if (picture.width != 4) {
            throw std::logic_error("a MiniFont picture is 4 pixels wide");
        }
        for (int row = 0; row < 6; ++row) {
            digits[at++] = detail::kHexDigits[picture.rows[row]];
            digits[at++] = '0';
        }
    }
    return digits;
}

// Font7Euro: codes 32 to 255, 2 to 7 pixels wide and 6 rows; ink only in columns 0-5.
using Font7EuroRecord = std::array<std::uint8_t, 7>;

constexpr std::array<Font7EuroRecord, 224> Font7EuroRecords(std::string_view text) {
    const auto pictures = Parse<224, 6>(text, 32);
    std::array<Font7EuroRecord, 224> records{};
    for (std::size_t k = 0; k < records.size(); ++k) {
        const Picture& picture = pictures[k];
        if (picture.width < 2 || picture.width > 7) {
            throw std::logic_error("a Font7Euro picture is 2 to 7 pixels wide");
        }
        records[k][0] = static_cast<std::uint8_t>(picture.width);
        for (int row = 0; row < 6; ++row) {
            if (picture.rows[row] & 0xC0) {
                throw std::logic_error("a Font7Euro picture has ink in columns 0 to 5 only");
            }
            records[k][row + 1] = picture.rows[row];
        }
    }
    return records;
}

}  // namespace lumetra::glyph_pictures
