// TextToInt32 on any text: it never crashes, it agrees with a plain reading of its rules (blanks,
// one sign, decimal digits or hex digits after "$", "x" or "0x", nothing after them, 32 bits),
// and every number it gives comes back unchanged from its decimal text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "utils/utils.h"

namespace {

int DigitValue(char c, int base) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

struct Reading {
    bool decimal = true;
    std::optional<std::int32_t> value;
};

// The rules read one step at a time, with the digits' value held in 64 bits and capped.
Reading ReadByTheRules(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) {
        return {};
    }
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    Reading reading;
    const std::string rest = text.substr(i);
    std::string digits = rest;
    if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        digits = rest.substr(1);
        reading.decimal = false;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        digits = rest.substr(2);
        reading.decimal = false;
    }
    const int base = reading.decimal ? 10 : 16;
    if (digits.empty()) {
        return reading;
    }
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0) {
            return reading;
        }
        magnitude = std::min<std::uint64_t>(magnitude * base + digit, 1ull << 40);
    }
    if (reading.decimal) {
        const std::int64_t value =
            negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
        if (value >= INT32_MIN && value <= INT32_MAX) {
            reading.value = static_cast<std::int32_t>(value);
        }
    } else if (magnitude <= 0xFFFFFFFFull) {
        // A hex number is a 32-bit pattern; a minus sign negates it modulo 2^32.
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        reading.value = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> value = lumetra::TextToInt32(text);
    const Reading expected = ReadByTheRules(text);
    FUZZ_CHECK(value == expected.value);
    if (value) {
        // Whatever it accepts, decimal or hex, its decimal text reads back as the same number.
        FUZZ_CHECK(lumetra::TextToInt32(std::to_string(*value)) == value);
    }
    return 0;
}
