// The image-file history on any text: entries never hold a line break; writing them and reading
// them again gives the same entries; a text written with CR LF after every entry reads back as
// itself. And any list of entries without line breaks survives writing and reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/history_format.h"
#include "tests/fuzz/fuzz_check.h"

using lumetra::HistoryFromText;
using lumetra::HistoryToText;
using lumetra::TStringList;

namespace {

// The list the input stands for when its entries are separated by zero bytes; line breaks
// cannot be part of an entry, so they are left out.
TStringList EntriesSeparatedByZero(const std::string& text) {
    TStringList entries;
    if (text.empty()) {
        return entries;
    }
    std::string entry;
    for (const char c : text) {
        if (c == '\0') {
            entries.push_back(entry);
            entry.clear();
        } else if (c != '\r' && c != '\n') {
            entry += c;
        }
    }
    entries.push_back(entry);
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const TStringList entries = HistoryFromText(text);
    std::size_t characters = 0;
    for (const std::string& entry : entries) {
        FUZZ_CHECK(entry.find_first_of("\r\n") == std::string::npos);
        characters += entry.size();
    }
    // Reading keeps every byte but the line breaks, and makes at most one entry per break + 1.
    const auto breaks = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }));
    FUZZ_CHECK(characters == text.size() - breaks);
    FUZZ_CHECK(entries.size() <= breaks + 1);

    const std::string written = HistoryToText(entries);
    FUZZ_CHECK(HistoryFromText(written) == entries);
    FUZZ_CHECK(HistoryToText(HistoryFromText(written)) == written);
    if (written.size() == text.size()) {
        // Same length means every break was CR LF and the text ended with one: the same text.
        FUZZ_CHECK(written == text);
    }

    const TStringList list = EntriesSeparatedByZero(text);
    FUZZ_CHECK(HistoryFromText(HistoryToText(list)) == list);
    return 0;
}
