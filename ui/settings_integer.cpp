/*
 * Reads the text once from left to right: blanks, sign, base prefix, then digits gathered in 64
 * bits under a limit set by base and sign.
 */
#include "ui/settings_integer.h"

namespace lumetra {

namespace {

// Gives -1 for a character that is no digit in `base`: 'a' is 10 in base 16 but -1 in base 10.
int DigitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> IntegerFromText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // No digits left, as in "", "-" or "0x".
    if (i == text.size()) {
        return std::nullopt;
    }
    // Decimal: the magnitude of a negative number may reach 2^31. Hexadecimal: any 32 bits.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        // Checking after every digit keeps the next 64-bit product from wrapping, however long the
        // text.
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    // Negation wraps and the cast keeps the low 32 bits: "-$FFFFFFFF" gives 1.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<std::int32_t>(bits);
}

}  // namespace lumetra
