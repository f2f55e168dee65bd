#include "utils/translate.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "utils/catalogue.h"
#include "utils/embedded_catalogues.h"

namespace lumetra {

namespace {

struct BuiltIn {
    std::string Code;
    Catalogue Texts;
};

// Read once, on first use, from the catalogues the build put in the program.
const std::vector<std::unique_ptr<BuiltIn>>& BuiltIns() {
    static const std::vector<std::unique_ptr<BuiltIn>> languages = [] {
        std::vector<std::unique_ptr<BuiltIn>> read;
        for (const EmbeddedCatalogue& embedded : EmbeddedCatalogues()) {
            read.push_back(std::make_unique<BuiltIn>(
                BuiltIn{std::string(embedded.Code), Catalogue(embedded.Mo)}));
        }
        return read;
    }();
    return languages;
}

std::atomic<const Catalogue*> reader{nullptr};
thread_local const Catalogue* spoken = nullptr;
thread_local bool spokenSet = false;

const Catalogue* Current() {
    return spokenSet ? spoken : reader.load();
}

// "fr_FR.UTF-8@euro" -> "fr_FR"; "de-AT" -> "de_AT".
std::string LocaleName(std::string name) {
    name = name.substr(0, name.find_first_of(".@"));
    for (char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name;
}

const Catalogue* Named(const std::string& code) {
    for (const auto& language : BuiltIns()) {
        if (language->Code == code) {
            return &language->Texts;
        }
    }
    return nullptr;
}

}  // namespace

std::string Language::Code() const {
    for (const auto& language : BuiltIns()) {
        if (&language->Texts == catalogue_) {
            return language->Code;
        }
    }
    return "en";
}

Language Language::Best(const std::vector<std::string>& wanted) {
    for (const std::string& name : wanted) {
        const std::string locale = LocaleName(name);
        if (locale == "C" || locale == "POSIX") {
            return Language();
        }
        const std::string alone = locale.substr(0, locale.find('_'));
        if (alone == "en") {
            return Language();
        }
        if (const Catalogue* whole = Named(locale)) {
            return Language(whole);
        }
        if (const Catalogue* language = Named(alone)) {
            return Language(language);
        }
    }
    return Language();
}

std::vector<std::string> Language::Codes() {
    std::vector<std::string> codes = {"en"};
    for (const auto& language : BuiltIns()) {
        codes.push_back(language->Code);
    }
    return codes;
}

void UseLanguage(const Language& language) {
    reader.store(language.Texts());
}

Language ReaderLanguage() {
    return Language(reader.load());
}

Language CurrentLanguage() {
    return Language(Current());
}

SpeakingIn::SpeakingIn(const Language& language) : previous_(spoken), previousSet_(spokenSet) {
    spoken = language.Texts();
    spokenSet = true;
}

SpeakingIn::~SpeakingIn() {
    spoken = previous_;
    spokenSet = previousSet_;
}

std::string Format(std::string_view pattern, TextArguments arguments) {
    std::string text;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t open = pattern.find('{', at);
        const std::size_t close =
            open == std::string_view::npos ? open : pattern.find('}', open + 1);
        if (close == std::string_view::npos) {
            text += pattern.substr(at);
            break;
        }
        text += pattern.substr(at, open - at);
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        const TextArgument* value = nullptr;
        for (const TextArgument& argument : arguments) {
            value = argument.first == name ? &argument : value;
        }
        if (value != nullptr) {
            text += value->second;
            at = close + 1;
        } else {
            text += '{';
            at = open + 1;
        }
    }
    return text;
}

std::string Tr(const char* english, TextArguments arguments) {
    return TrIn("", english, arguments);
}

std::string TrIn(const char* context, const char* english, TextArguments arguments) {
    const Catalogue* texts = Current();
    const auto found = texts != nullptr ? texts->Find(english, context) : std::nullopt;
    return Format(found ? *found : std::string_view(english), arguments);
}

std::string TrPlural(const char* singular, const char* plural, std::uint64_t count,
                     TextArguments arguments) {
    const Catalogue* texts = Current();
    const auto found = texts != nullptr ? texts->FindPlural(singular, count) : std::nullopt;
    return Format(found ? *found : std::string_view(count == 1 ? singular : plural), arguments);
}

std::string Translated(const std::string& english, const Language& language) {
    const Catalogue* texts = language.Texts();
    const auto found = texts != nullptr ? texts->Find(english) : std::nullopt;
    return found ? std::string(*found) : english;
}

std::string Number(std::uintmax_t count) {
    // TRANSLATORS: what goes between the thousands of a number, as in 131,072 (a no-break space
    // where a space is used).
    const std::string separator = TrIn("thousands separator", ",");
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), separator);
    }
    return digits;
}

std::string Decimal(double value, int places) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", places, value);
    std::string text = digits;
    // TRANSLATORS: what separates a number's whole part from its decimals, as in 2.5.
    const std::string separator = TrIn("decimal separator", ".");
    const std::size_t point = text.find('.');
    return point == std::string::npos ? text
                                      : text.substr(0, point) + separator + text.substr(point + 1);
}

}  // namespace lumetra
