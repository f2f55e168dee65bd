/*
 * Converts the history between a list and one text; what the writer produces, the reader splits
 * back into the same entries provided none contains a line break.
 */
#include "settings/history_format.h"

namespace lumetra {

std::string HistoryToText(const TStringList& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

TStringList HistoryFromText(const std::string& text) {
    TStringList entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            entries.push_back(text.substr(start));
            break;
        }
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one break: "a\r\nb" gives two entries, not three.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return entries;
}

}  // namespace lumetra
