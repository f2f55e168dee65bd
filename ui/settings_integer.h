// How an integer setting that is stored as text is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumetra {

// Leading blanks and one sign are allowed; the digits are decimal, or hexadecimal after "$",
// "x" or "0x" (either letter case). Nothing may follow the digits. A decimal number must fit
// in a signed 32-bit integer; hexadecimal digits may use all 32 bits and are taken as their
// two's complement value ("$FFFFFFFF" is -1). Anything else gives no value.
std::optional<std::int32_t> IntegerFromText(const std::string& text);

}  // namespace lumetra
