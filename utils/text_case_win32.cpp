#include <windows.h>

#include "utils/utils.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {
// The user's locale decides what "the same letter" means, as everywhere else on Windows. The
// texts are UTF-8: compared in UTF-16, so that Ł and ł are one letter and no byte of one
// character is taken for a letter of the code page.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
    const std::wstring wideA = Utf16(a), wideB = Utf16(b);
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wideA.data(),
                            static_cast<int>(wideA.size()), wideB.data(),
                            static_cast<int>(wideB.size()));
}
}  // namespace

std::string UpperCase(std::string text) {
    std::wstring wide = Utf16(text);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Utf8(wide).value_or(text);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return CompareIgnoringCase(a, b) == CSTR_EQUAL;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return CompareIgnoringCase(a, b) == CSTR_LESS_THAN;
}

}  // namespace lumetra
