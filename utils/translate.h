// Every text a person reads, in the reader's language. Texts are written once in the code, in
// English, through Tr (and TrPlural, TrIn); the build collects them into po/lumetra.pot and
// builds each language's catalogue into the program, so nothing is looked up in a folder.
//
// A thread speaks the reader's language, chosen once at start (UseLanguage), or the one a
// SpeakingIn scope gives it: what a machine reads (--json, --log, a journal) is said in English.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

class Catalogue;  // utils/catalogue.h

// A language: English (the texts as written) or one of the catalogues built in.
class Language {
  public:
    // English, the language the texts are written in.
    Language() = default;
    // "fr", "de", ...; English.Code() is "en".
    std::string Code() const;
    bool IsEnglish() const { return catalogue_ == nullptr; }
    const Catalogue* Texts() const { return catalogue_; }
    bool operator==(const Language& other) const { return catalogue_ == other.catalogue_; }

    // The first of `wanted` that we have, by its name as systems and browsers write it
    // ("fr_FR.UTF-8", "de-AT", "es"): the whole name, else its language alone. "C" and "POSIX"
    // are English; so is a list of languages we do not have.
    static Language Best(const std::vector<std::string>& wanted);
    // The codes of the languages built in, English first.
    static std::vector<std::string> Codes();

  private:
    explicit Language(const Catalogue* catalogue) : catalogue_(catalogue) {}
    friend Language ReaderLanguage();
    friend Language CurrentLanguage();
    const Catalogue* catalogue_ = nullptr;
};

// The language of this system's user (utils/language_*.cpp): LUMETRA_LANG, else what the system
// says (on Linux LANGUAGE, LC_ALL, LC_MESSAGES, LANG; on Windows the user's interface language).
Language SystemLanguage();
// The reader's language from now on, for every thread not in a SpeakingIn scope.
void UseLanguage(const Language& language);
Language ReaderLanguage();
// The language this thread speaks.
Language CurrentLanguage();

// This thread speaks `language` while the scope lasts.
class SpeakingIn {
  public:
    explicit SpeakingIn(const Language& language);
    ~SpeakingIn();
    SpeakingIn(const SpeakingIn&) = delete;
    SpeakingIn& operator=(const SpeakingIn&) = delete;

  private:
    const Catalogue* previous_;
    bool previousSet_;
};

// A placeholder's name and its value: {port} in a text is replaced by the value named "port".
using TextArgument = std::pair<std::string_view, std::string>;
using TextArguments = std::initializer_list<TextArgument>;

// `english` in this thread's language, its placeholders replaced.
std::string Tr(const char* english, TextArguments arguments = {});
// The same for a text whose sense needs a word more: the catalogue's context.
std::string TrIn(const char* context, const char* english, TextArguments arguments = {});
// A text with a count in it: the form of the language's plural rule that fits `count`.
std::string TrPlural(const char* singular, const char* plural, std::uint64_t count,
                     TextArguments arguments = {});
// A text made in English elsewhere (a message the download gave), in `language` when the
// catalogue holds it as it stands, else as it is.
std::string Translated(const std::string& english, const Language& language);

// A line said to a person that a machine keeps too: in the reader's language, and in English.
struct Saying {
    std::string Local, English;
};

// The lines `make` gives, made in the reader's language and again in English.
template <class Make>
std::vector<Saying> InBoth(Make make) {
    std::vector<std::string> local;
    {
        const SpeakingIn reader(ReaderLanguage());
        local = make();
    }
    const SpeakingIn english{Language()};
    const std::vector<std::string> records = make();
    std::vector<Saying> said;
    for (std::size_t i = 0; i < local.size(); ++i) {
        said.push_back({local[i], i < records.size() ? records[i] : local[i]});
    }
    return said;
}

// One line `make` gives, made in the reader's language and again in English.
template <class Make>
Saying SaidInBoth(Make make) {
    return InBoth([&] { return std::vector<std::string>{make()}; }).front();
}

// Marks a text for the catalogue where it is made in English and kept so, for a front end to
// translate where a person reads it (Translated).
#define N_(english) english

// `pattern` with each {name} replaced by its value; an unknown {name} stays as it is.
std::string Format(std::string_view pattern, TextArguments arguments);

// A count as people read it in this thread's language: "131,072", "131 072", "131.072".
std::string Number(std::uintmax_t count);
// A measure with `places` decimals, as people read it in this thread's language: "2.5", "2,5".
std::string Decimal(double value, int places = 1);

}  // namespace lumetra
