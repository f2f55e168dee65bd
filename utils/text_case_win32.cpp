#include <windows.h>

#include "utils/utils.h"

namespace lumetra {

namespace {
// The user's locale decides what "the same letter" means, as everywhere else on Windows.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
    return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                            static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
}
}  // namespace

std::string UpperCase(std::string text) {
    ::CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    return CompareIgnoringCase(a, b) == CSTR_EQUAL;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return CompareIgnoringCase(a, b) == CSTR_LESS_THAN;
}

}  // namespace lumetra
