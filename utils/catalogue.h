// One language's compiled catalogue (a gettext .mo, built into the program): its translations
// by English text, and its plural rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumetra {

class Catalogue {
  public:
    // `mo` stays where it is for the program's life; a malformed one raises std::runtime_error.
    explicit Catalogue(std::span<const unsigned char> mo);

    // The translation of `english` (with its context, when it has one), or nothing where the
    // catalogue has none.
    std::optional<std::string_view> Find(std::string_view english,
                                         std::string_view context = {}) const;
    // The form of a text with a plural that fits `count`; nothing where it has none.
    std::optional<std::string_view> FindPlural(std::string_view singular, std::uint64_t count,
                                               std::string_view context = {}) const;

    // Every English text it translates (a plural by its singular), with its context before a
    // 0x04 as gettext keeps it, and every form of its translation.
    struct Entry {
        std::string_view Key;
        std::vector<std::string_view> Forms;
    };
    std::vector<Entry> Entries() const;

  private:
    std::unordered_map<std::string_view, std::string_view> byKey_;
    std::string pluralRule_ = "n != 1";
};

// The index of the plural form that a catalogue's rule ("n > 1", "n%10==1 && n%100!=11 ? 0 :
// ...", the C expression of its Plural-Forms header) gives `n`; a rule it cannot read gives 0
// for 1 and 1 for the rest.
std::size_t PluralForm(std::string_view rule, std::uint64_t n);

}  // namespace lumetra
