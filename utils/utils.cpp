#include "utils/utils.h"

namespace lumetra {

std::uint32_t CrcTable[16][16];

void InitCrcTable() {
    for (std::uint32_t i = 0; i < 16; ++i) {
        for (std::uint32_t j = 0; j < 16; ++j) {
            CrcTable[i][j] = (i ^ j) * 0x1081u;
        }
    }
}

std::string HexDigitsToNibbles(const std::string& text) {
    static const std::string digits = "0123456789ABCDEF";
    std::string result = text;
    for (char& c : result) {
        const auto at = digits.find(c);
        c = static_cast<char>(at == std::string::npos ? 0xFF : at);
    }
    return result;
}

const std::array<std::string, 40> EscapeSequences = {
    "\\|>", "\\.d", "\\.S", "\\v/", "\\<)", "\\pi", "\\GS", "\\Gh", "\\^o", "\\->",
    "\\<-", "\\|v", "\\|^", "\\:-", "\\x-", "\\.V", "\\.x", "\\Ga", "\\Gb", "\\Gg",
    "\\Gd", "\\GD", "\\Ge", "\\Gn", "\\Gl", "\\Gm", "\\PI", "\\Gr", "\\Gs", "\\Gt",
    "\\O/", "\\oo", "\\Gw", "\\GW", "\\\\", "\\<<", "\\>>", "\\'",  "\\\"", "\\:",
};

const std::array<std::string, 40> EscapeCodes = {
    "\x86", "\x88", "\x84", "\x83", "\x80", "\x87", "\x85", "\x95", "\xB0", "\x8D",
    "\x8E", "\x8F", "\x90", "\xF7", "\x81", "\x82", "\xD7", "\x8C", "\xDF", "\x91",
    "\x92", "\x9B", "\x93", "\x94", "\x96", "\xB5", "\x9C", "\x97", "\x98", "\x99",
    "\xD8", "\x9F", "\x9A", "\x9D", "\x5C", "\xAB", "\xBB", "\x27", "\x22", "\x3A",
};

std::optional<std::int32_t> TextToInt32(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    std::int64_t result;
    if (base == 16) {
        result = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    } else {
        if (value > (negative ? 2147483648ull : 2147483647ull)) {
            return std::nullopt;
        }
        result = static_cast<std::int64_t>(value);
    }
    return static_cast<std::int32_t>(negative ? -result : result);
}

}  // namespace lumetra
