#include <windows.h>

#include <cstdlib>

#include "utils/translate.h"

namespace lumetra {

namespace {

// A language's name ("de-DE") is ASCII.
std::string Narrow(const wchar_t* name) {
    std::string narrow;
    for (; *name != L'\0'; ++name) {
        narrow += *name < 0x80 ? static_cast<char>(*name) : '?';
    }
    return narrow;
}

}  // namespace

// LUMETRA_LANG, else the user's interface languages in their order of preference.
Language SystemLanguage() {
    if (const char* chosen = std::getenv("LUMETRA_LANG"); chosen != nullptr && *chosen != '\0') {
        return Language::Best({chosen});
    }
    ULONG count = 0, size = 0;
    std::vector<std::string> wanted;
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        std::wstring names(size, L'\0');
        if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
            for (const wchar_t* name = names.c_str(); *name != L'\0'; name += wcslen(name) + 1) {
                wanted.push_back(Narrow(name));
            }
        }
    }
    if (wanted.empty()) {
        wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
        if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                             LOCALE_NAME_MAX_LENGTH, 0) > 0) {
            wanted.push_back(Narrow(name));
        }
    }
    return Language::Best(wanted);
}

}  // namespace lumetra
