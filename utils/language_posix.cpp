#include <cstdlib>
#include <sstream>

#include "utils/translate.h"

namespace lumetra {

namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

// As gettext reads them: LC_ALL, else LC_MESSAGES, else LANG name the locale; LANGUAGE, a list
// such as "fr:de", comes first unless the locale is C, which keeps a program in English.
Language SystemLanguage() {
    if (const std::string chosen = Variable("LUMETRA_LANG"); !chosen.empty()) {
        return Language::Best({chosen});
    }
    std::string locale = Variable("LC_ALL");
    locale = locale.empty() ? Variable("LC_MESSAGES") : locale;
    locale = locale.empty() ? Variable("LANG") : locale;
    if (locale.empty() || locale == "C" || locale.rfind("C.", 0) == 0 || locale == "POSIX") {
        return Language();
    }
    std::vector<std::string> wanted;
    std::istringstream languages(Variable("LANGUAGE"));
    for (std::string name; std::getline(languages, name, ':');) {
        if (!name.empty()) {
            wanted.push_back(name);
        }
    }
    wanted.push_back(locale);
    return Language::Best(wanted);
}

}  // namespace lumetra
