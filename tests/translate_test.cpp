#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>

#include "utils/catalogue.h"
#include "utils/translate.h"

using namespace lumetra;
using namespace std::string_literals;

namespace {

// A compiled catalogue as msgfmt writes one: the header, then the tables of English texts and
// of their translations, sorted by English text, then the texts themselves.
std::vector<unsigned char> Mo(std::vector<std::pair<std::string, std::string>> texts,
                              bool bigEndian = false) {
    std::sort(texts.begin(), texts.end());
    const auto n = static_cast<std::uint32_t>(texts.size());
    std::vector<unsigned char> mo;
    const auto word = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            mo.push_back(static_cast<unsigned char>(value >> shift));
        }
    };
    std::string strings;
    const std::uint32_t stringsAt = 28 + 16 * n;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> originals, translations;
    for (const auto& [english, translation] : texts) {
        originals.emplace_back(english.size(), stringsAt + strings.size());
        strings += english + '\0';
    }
    for (const auto& [english, translation] : texts) {
        translations.emplace_back(translation.size(), stringsAt + strings.size());
        strings += translation + '\0';
    }
    for (const std::uint32_t value : {0x950412deu, 0u, n, 28u, 28 + 8 * n, 0u, 0u}) {
        word(value);
    }
    for (const auto& table : {originals, translations}) {
        for (const auto& [length, offset] : table) {
            word(length);
            word(offset);
        }
    }
    mo.insert(mo.end(), strings.begin(), strings.end());
    return mo;
}

const std::string Header =
    "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=3; plural=(n==1 ? 0 : "
    "n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n";

// The {name}s of a text.
std::set<std::string> Placeholders(std::string_view text) {
    std::set<std::string> found;
    for (std::size_t open = text.find('{'); open != std::string_view::npos;
         open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        const std::string_view name = text.substr(open + 1, close - open - 1);
        if (close != std::string_view::npos && !name.empty() &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos) {
            found.insert(std::string(name));
        }
    }
    return found;
}

Language French() {
    return Language::Best({"fr"});
}

}  // namespace

TEST(PluralForm, FollowsEachLanguagesRule) {
    const std::string polish = "(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)";
    const std::string russian =
        "(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)";
    struct Case {
        std::string rule;
        std::uint64_t n;
        std::size_t form;
    } cases[] = {
        {"n != 1", 0, 1},
        {"n != 1", 1, 0},
        {"n != 1", 2, 1},
        {"(n > 1)", 0, 0},
        {"(n > 1)", 1, 0},
        {"(n > 1)", 2, 1},
        {polish, 1, 0},
        {polish, 3, 1},
        {polish, 5, 2},
        {polish, 12, 2},
        {polish, 22, 1},
        {russian, 21, 0},
        {russian, 11, 2},
        {russian, 34, 1},
        {"0", 7, 0},
        {"n>=2 && !(n<=3)", 4, 1},
        {"n>=2 && !(n<=3)", 3, 0},
        // A rule that cannot be read falls back on English's.
        {"n >", 1, 0},
        {"n >", 5, 1},
        {"n % 0", 5, 1},
        {"(n > 1", 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PluralForm(c.rule, c.n), c.form) << c.rule << " for " << c.n;
    }
}

TEST(Catalogue, FindsTextsByContextAndPluralInEitherByteOrder) {
    for (const bool bigEndian : {false, true}) {
        const auto mo = Mo({{"", Header},
                            {"Close", "Zamknij"},
                            {"button\x04Open", "Otwórz"},
                            {"{n} file\0{n} files"s, "{n} plik\0{n} pliki\0{n} plików"s}},
                           bigEndian);
        const Catalogue catalogue(mo);
        EXPECT_EQ(catalogue.Find("Close"), "Zamknij");
        EXPECT_EQ(catalogue.Find("Open", "button"), "Otwórz");
        EXPECT_EQ(catalogue.Find("Open"), std::nullopt);
        EXPECT_EQ(catalogue.Find("Browse"), std::nullopt);
        EXPECT_EQ(catalogue.FindPlural("{n} file", 1), "{n} plik");
        EXPECT_EQ(catalogue.FindPlural("{n} file", 3), "{n} pliki");
        EXPECT_EQ(catalogue.FindPlural("{n} file", 5), "{n} plików");
        EXPECT_EQ(catalogue.Entries().size(), 3u) << "the header is no text";
    }
}

TEST(Catalogue, RefusesWhatIsNoCompiledCatalogue) {
    std::vector<unsigned char> mo = Mo({{"", Header}, {"Close", "Fermer"}});
    const std::vector<std::vector<unsigned char>> broken = {
        {},
        {'P', 'K', 3, 4, 0, 0, 0, 0},
        std::vector<unsigned char>(mo.begin(), mo.begin() + 20),
        std::vector<unsigned char>(mo.begin(), mo.end() - 8),
    };
    for (const auto& bytes : broken) {
        EXPECT_THROW(Catalogue{bytes}, std::runtime_error) << bytes.size() << " bytes";
    }
}

TEST(Format, ReplacesNamedPlaceholdersInAnyOrder) {
    struct Case {
        std::string pattern, expected;
    } cases[] = {
        {"{port} went away {during}", "ttyUSB0 went away at once"},
        {"{during}, {port} went away", "at once, ttyUSB0 went away"},
        {"{port} and {port}", "ttyUSB0 and ttyUSB0"},
        {"{unknown} stays", "{unknown} stays"},
        {"a { alone, {port}", "a { alone, ttyUSB0"},
        {"open {", "open {"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.pattern, {{"port", "ttyUSB0"}, {"during", "at once"}}), c.expected);
    }
    // A value is not read again for placeholders.
    EXPECT_EQ(Format("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "{b}x");
}

TEST(Language, BestIsTheFirstWeHaveByItsWholeNameOrLanguage) {
    struct Case {
        std::vector<std::string> wanted;
        std::string code;
    } cases[] = {
        {{"fr_FR.UTF-8"}, "fr"}, {{"de-AT"}, "de"},       {{"es_MX@euro"}, "es"},
        {{"pt_BR", "es"}, "es"}, {{"pt_BR"}, "en"},       {{"C"}, "en"},
        {{"POSIX", "fr"}, "en"}, {{"en_GB", "fr"}, "en"}, {{}, "en"},
        {{"", "de"}, "de"},      {{"fr"}, "fr"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Language::Best(c.wanted).Code(), c.code)
            << (c.wanted.empty() ? "nothing" : c.wanted.front());
    }
    EXPECT_EQ(Language::Codes(), (std::vector<std::string>{"en", "fr", "de", "es"}));
}

TEST(SystemLanguage, LumetraLangThenLanguageUnlessTheLocaleIsC) {
    struct Case {
        const char *lumetra, *language, *all, *messages, *lang;
        std::string code;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de"},
        {nullptr, nullptr, "es_ES.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es"},
        {nullptr, "de:fr", nullptr, nullptr, "fr_FR.UTF-8", "de"},
        {nullptr, "pt:es", nullptr, nullptr, "fr_FR.UTF-8", "es"},
        {nullptr, "fr", nullptr, nullptr, "C", "en"},
        {nullptr, "fr", nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, "fr", nullptr, nullptr, nullptr, "en"},
        {"es", "fr", "de_DE.UTF-8", nullptr, "fr_FR.UTF-8", "es"},
        {"de_CH", nullptr, nullptr, nullptr, "C", "de"},
        {"C", nullptr, nullptr, nullptr, "fr_FR.UTF-8", "en"},
        {"xx", nullptr, nullptr, nullptr, "fr_FR.UTF-8", "en"},
        {nullptr, nullptr, nullptr, nullptr, "pt_BR.UTF-8", "en"},
    };
    const auto put = [](const char* name, const char* value) {
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    };
    for (const Case& c : cases) {
        put("LUMETRA_LANG", c.lumetra);
        put("LANGUAGE", c.language);
        put("LC_ALL", c.all);
        put("LC_MESSAGES", c.messages);
        put("LANG", c.lang);
        EXPECT_EQ(SystemLanguage().Code(), c.code)
            << (c.lumetra ? c.lumetra : "-") << " " << (c.language ? c.language : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    for (const char* name : {"LUMETRA_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        ::unsetenv(name);
    }
}

TEST(Tr, SpeaksTheThreadsLanguageAndLeavesEnglishAsWritten) {
    UseLanguage(Language());
    EXPECT_EQ(Tr("Close"), "Close");
    EXPECT_EQ(
        TrPlural("sent in {seconds} seconds", "sent in {seconds} seconds", 1, {{"seconds", "1"}}),
        "sent in 1 seconds");
    EXPECT_EQ(Number(131072), "131,072");
    {
        const SpeakingIn french(French());
        EXPECT_EQ(Tr("Close"), "Fermer");
        EXPECT_EQ(TrIn("window title", "Download"), "Transfert");
        EXPECT_EQ(Tr("Download"), "Transférer");
        EXPECT_EQ(Tr("page {page} of {pages}", {{"page", "7"}, {"pages", "512"}}),
                  "page 7 sur 512");
        // French takes the singular for 0 and 1.
        for (const auto& [n, said] :
             {std::pair{0, "envoyé en 0\u00a0seconde"}, std::pair{1, "envoyé en 1\u00a0seconde"},
              std::pair{2, "envoyé en 2\u00a0secondes"}}) {
            EXPECT_EQ(TrPlural("sent in {seconds} seconds", "sent in {seconds} seconds",
                               static_cast<std::uint64_t>(n), {{"seconds", std::to_string(n)}}),
                      said);
        }
        EXPECT_EQ(Number(131072), "131\u00a0072");
        EXPECT_EQ(Number(999), "999");
        EXPECT_EQ(Tr("a text no catalogue has"), "a text no catalogue has");
        // Another thread speaks the reader's language.
        std::string other;
        std::thread([&] { other = Tr("Close"); }).join();
        EXPECT_EQ(other, "Close");
    }
    EXPECT_EQ(Tr("Close"), "Close");
    {
        const SpeakingIn german(Language::Best({"de"}));
        EXPECT_EQ(Number(1234567), "1.234.567");
        EXPECT_EQ(Tr("Close"), "Schließen");
    }
    UseLanguage(Language::Best({"es"}));
    std::string spanish;
    std::thread([&] { spanish = Tr("Close"); }).join();
    EXPECT_EQ(spanish, "Cerrar");
    EXPECT_EQ(Translated("Unable to connect", ReaderLanguage()), "No se puede conectar");
    EXPECT_EQ(Translated("ttyUSB0", ReaderLanguage()), "ttyUSB0");
    UseLanguage(Language());
}

// Every translation built in names the placeholders of its English text, no more and no fewer.
TEST(EmbeddedCatalogues, EveryTranslationKeepsItsPlaceholders) {
    for (const std::string& code : Language::Codes()) {
        const Language language = Language::Best({code});
        if (language.IsEnglish()) {
            continue;
        }
        ASSERT_NE(language.Texts(), nullptr) << code;
        const auto entries = language.Texts()->Entries();
        EXPECT_GT(entries.size(), 50u) << code;
        for (const Catalogue::Entry& entry : entries) {
            const std::string_view english = entry.Key.substr(entry.Key.find('\x04') + 1);
            for (const std::string_view form : entry.Forms) {
                EXPECT_EQ(Placeholders(form), Placeholders(english))
                    << code << ": " << english << " -> " << form;
            }
        }
    }
}
