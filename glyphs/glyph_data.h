// The pixel data of the calculator's three glyph sets, codes 0 to 255.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace lumetra {

// 4,096 upper-case hex digits, 16 per code: 8 rows, top first, 2 digits a row. First digit:
// bit n is column n (0-3); second digit: bit 0 is column 4, bit 1 column 5. A set bit is black.
extern const std::string_view Font8Data;

// 3,072 upper-case hex digits, 12 per code: 6 rows, top first, 2 digits a row. The first digit's
// bit n is column n (0-3); the second digit is always "0".
extern const std::string_view MiniFontData;

// Record k belongs to code k + 32: the width in columns (2 to 7), then rows 0 to 5, top first,
// bit n being column n. No row has a bit at or beyond the width.
extern const std::array<std::array<std::uint8_t, 7>, 224> Font7EuroTable;

}  // namespace lumetra
