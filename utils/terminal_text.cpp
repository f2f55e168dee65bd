#include "utils/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace lumetra {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (1 to 4), or 0 when its first byte
// begins none: no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) -> std::uint8_t {
        return at + i < text.size() ? static_cast<std::uint8_t>(text[at + i]) : 0;
    };
    const std::uint8_t lead = byte(0);
    const auto continues = [&](std::size_t i, std::uint8_t low, std::uint8_t high) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continues(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2, 0x80, 0xBF) && continues(3, 0x80, 0xBF) ? 4
                                                                                               : 0;
    }
    return 0;
}

bool IsControl(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (length == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // U+0080 to U+009F: C2 80 to C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) <= 0x9F;
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c) & 0xFFu);
        out += escaped;
    }
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at);
        if (length == 0) {
            AppendEscaped(shown, text.substr(at, 1));
            ++at;
            continue;
        }
        if (IsControl(text, at, length)) {
            AppendEscaped(shown, text.substr(at, length));
        } else {
            shown += text.substr(at, length);
        }
        at += length;
    }
    return shown;
}

std::string TerminalLines(std::string_view text) {
    std::string shown;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        shown += TerminalText(text.substr(start, end == text.npos ? text.npos : end - start));
        if (end == text.npos) {
            return shown;
        }
        shown += '\n';
        start = end + 1;
    }
}

}  // namespace lumetra
