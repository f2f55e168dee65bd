/*
 * Reads registry export text into keys and values held in memory and writes them back.
 * ParseRegFile goes line by line: a bracketed line picks the current key, and a quoted line passes
 * through ReadQuoted and ReadData to become a value of that key. A line that cannot be understood
 * does not stop the parse but is counted, and when its name is readable the value is kept with the
 * reason in its data. FormatRegFile leaves such values out, so they do not survive a rewrite, and
 * neither do comment lines.
 */
#include "settings/reg_file.h"

#include <optional>
#include <string_view>

#include "utils/utils.h"

namespace lumetra {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kDwordPrefix = "dword:";
constexpr char kHexDigits[] = "0123456789abcdef";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A quoted text at the start of `s`. On success `s` is left after the closing quote;
// on failure `error` says why.
std::optional<std::string> ReadQuoted(std::string_view& s, std::string& error) {
    std::string text;
    // Callers have already seen the quote at the front, so it is not tested here.
    std::size_t i = 1;  // past the opening quote
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '"') {
            s.remove_prefix(i);
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash as the last character has nothing to escape; the text counts as unclosed.
        if (i == s.size()) {
            break;
        }
        const char e = s[i++];
        switch (e) {
            case '\\':
            case '"':
                text += e;
                break;
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            case 'x': {
                // The line may end inside the escape, so each digit has its own bounds check.
                // "\x1f" gives 1 * 16 + 15 = 31.
                const int high = i < s.size() ? HexValue(s[i]) : -1;
                const int low = i + 1 < s.size() ? HexValue(s[i + 1]) : -1;
                if (high < 0 || low < 0) {
                    error = "\\x must be followed by two hex digits";
                    return std::nullopt;
                }
                text += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                error =
                    std::string("\"\\") + e + "\" is not an escape (a backslash is written \\\\)";
                return std::nullopt;
        }
    }
    error = "the text has no closing quote";
    return std::nullopt;
}

// Takes the rest of the line after the name. The value starts as Unreadable and each failing path
// leaves its reason in data; the kind changes only once the whole value has proved valid.
RegValue ReadData(std::string name, std::string_view data) {
    RegValue value{std::move(name), RegValue::Kind::Unreadable, 0, {}};
    if (data.empty() || data.front() != '=') {
        value.data = "there is no \"=\" after the name";
        return value;
    }
    data = TrimBlanks(data.substr(1));
    if (!data.empty() && data.front() == '"') {
        // Success moves data past the closing quote, which the check for trailing characters
        // relies on; failure puts the reason straight into value.data.
        auto text = ReadQuoted(data, value.data);
        if (!text) {
            return value;
        }
        if (!TrimBlanks(data).empty()) {
            value.data = "something follows the closing quote";
            return value;
        }
        value.kind = RegValue::Kind::Text;
        value.data = std::move(*text);
        return value;
    }
    if (data.size() >= kDwordPrefix.size() &&
        SameTextIgnoringCase(std::string(data.substr(0, kDwordPrefix.size())),
                             std::string(kDwordPrefix))) {
        const std::string_view digits = data.substr(kDwordPrefix.size());
        std::uint32_t number = 0;
        bool valid = digits.size() == 8;
        for (std::size_t i = 0; valid && i < digits.size(); ++i) {
            const int digit = HexValue(digits[i]);
            valid = digit >= 0;
            // Earlier digits move up four bits: "0000001f" ends as 1 << 4 | 15 = 31. After a bad
            // digit the number is meaningless, but valid is then false and it is not used.
            number = number << 4 | static_cast<std::uint32_t>(digit);
        }
        if (!valid) {
            value.data = "a dword needs exactly eight hex digits";
            return value;
        }
        value.kind = RegValue::Kind::Dword;
        value.number = number;
        return value;
    }
    value.data = "the value is neither a dword nor a quoted text";
    return value;
}

// The counterpart of ReadQuoted. Line breaks must be escaped because the parser splits the file
// into lines before it looks at quotes. A tab becomes \x09, while bytes from 0x80 up pass through
// unchanged.
std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            quoted += "\\x";
            quoted += kHexDigits[byte >> 4];
            quoted += kHexDigits[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string Dword(std::uint32_t number) {
    std::string text(kDwordPrefix);
    // Highest digit first and always eight of them, as ReadData demands: 31 becomes
    // "dword:0000001f".
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += kHexDigits[(number >> shift) & 0xF];
    }
    return text;
}

}  // namespace

RegValue* RegKey::Find(const std::string& name) {
    for (auto& value : values) {
        if (SameTextIgnoringCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

void RegKey::Set(RegValue value) {
    if (RegValue* existing = Find(value.name)) {
        // The stored spelling of the name survives: setting "PORT" over "Port" replaces the kind
        // and data but keeps "Port" and its place in the list.
        value.name = std::move(existing->name);
        *existing = std::move(value);
    } else {
        values.push_back(std::move(value));
    }
}

RegKey* RegFile::Find(const std::string& path) {
    for (auto& key : keys) {
        if (SameTextIgnoringCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

// Use the reference before adding another key, since growing the list may move the keys.
RegKey& RegFile::FindOrAdd(const std::string& path) {
    if (RegKey* key = Find(path)) {
        return *key;
    }
    keys.push_back(RegKey{path, {}});
    return keys.back();
}

RegFile ParseRegFile(const std::string& text) {
    RegFile file;
    RegKey* key = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end still counts; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = TrimBlanks(line);
        // The header is skipped wherever it stands, and its absence is not an error.
        if (line.empty() || line == kHeader || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // A key that cannot be read takes its values with it: they belong to no key we know.
            key = line.size() >= 2 && line.back() == ']'
                      ? &file.FindOrAdd(std::string(line.substr(1, line.size() - 2)))
                      : nullptr;
            file.unreadableLines += key == nullptr ? 1 : 0;
            continue;
        }
        std::string error;
        std::optional<std::string> name;
        // Without a current key the name stays empty, so each value line under an unreadable key
        // is counted as unreadable too.
        if (line.front() == '"' && key != nullptr) {
            name = ReadQuoted(line, error);
        }
        if (!name) {
            ++file.unreadableLines;
            continue;
        }
        RegValue value = ReadData(std::move(*name), TrimBlanks(line));
        file.unreadableLines += value.kind == RegValue::Kind::Unreadable ? 1 : 0;
        // The last line for a name wins, even when it is unreadable and the earlier one was not.
        key->Set(std::move(value));
    }
    return file;
}

std::string FormatRegFile(const RegFile& file) {
    std::string text(kHeader);
    text += "\n\n";
    for (const auto& key : file.keys) {
        text += '[' + key.path + "]\n";
        for (const auto& value : key.values) {
            switch (value.kind) {
                case RegValue::Kind::Dword:
                    text += Quote(value.name) + '=' + Dword(value.number) + '\n';
                    break;
                case RegValue::Kind::Text:
                    text += Quote(value.name) + '=' + Quote(value.data) + '\n';
                    break;
                // The data here is the reason for the failure, not the original text, so there is
                // nothing to write back.
                case RegValue::Kind::Unreadable:
                    break;
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace lumetra
