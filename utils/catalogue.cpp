#include "utils/catalogue.h"

#include <stdexcept>

namespace lumetra {

namespace {

constexpr std::uint32_t MoMagic = 0x950412de;
constexpr std::uint32_t MoMagicSwapped = 0xde120495;

class MoReader {
  public:
    explicit MoReader(std::span<const unsigned char> mo) : mo_(mo) {
        const std::uint32_t magic = Word(0);
        if (magic != MoMagic && magic != MoMagicSwapped) {
            throw std::runtime_error("not a compiled catalogue");
        }
        swapped_ = magic == MoMagicSwapped;
    }

    std::uint32_t Word(std::size_t at) const {
        if (at + 4 > mo_.size()) {
            throw std::runtime_error("a compiled catalogue ends too soon");
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t byte = swapped_ ? 3 - i : i;
            value |= std::uint32_t{mo_[at + byte]} << (8 * i);
        }
        return value;
    }

    // The string of entry `index` in the table at `table`.
    std::string_view String(std::uint32_t table, std::uint32_t index) const {
        const std::size_t at = table + std::size_t{index} * 8;
        const std::uint32_t length = Word(at), offset = Word(at + 4);
        if (std::size_t{offset} + length > mo_.size()) {
            throw std::runtime_error("a compiled catalogue's text lies outside it");
        }
        return {reinterpret_cast<const char*>(mo_.data()) + offset, length};
    }

  private:
    std::span<const unsigned char> mo_;
    bool swapped_ = false;
};

std::vector<std::string_view> SplitAtNul(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t nul = text.find('\0', at);
        parts.push_back(text.substr(at, nul - at));
        if (nul == std::string_view::npos) {
            return parts;
        }
        at = nul + 1;
    }
}

std::string KeyOf(std::string_view english, std::string_view context) {
    return context.empty() ? std::string(english)
                           : std::string(context) + '\x04' + std::string(english);
}

// "Plural-Forms: nplurals=2; plural=(n > 1);" among the header's lines.
std::string PluralRuleOf(std::string_view header) {
    const std::string_view field = "plural=";
    const std::size_t forms = header.find("Plural-Forms:");
    if (forms == std::string_view::npos) {
        return "n != 1";
    }
    const std::size_t at = header.find(field, forms);
    if (at == std::string_view::npos) {
        return "n != 1";
    }
    const std::size_t start = at + field.size();
    const std::size_t end = header.find_first_of(";\n", start);
    return std::string(header.substr(start, end - start));
}

}  // namespace

Catalogue::Catalogue(std::span<const unsigned char> mo) {
    const MoReader reader(mo);
    const std::uint32_t count = reader.Word(8), originals = reader.Word(12),
                        translations = reader.Word(16);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view original = reader.String(originals, i);
        const std::string_view translation = reader.String(translations, i);
        if (original.empty()) {
            pluralRule_ = PluralRuleOf(translation);
            continue;
        }
        // A plural's English is its singular, NUL, its plural: it is found by the singular.
        byKey_.emplace(original.substr(0, original.find('\0')), translation);
    }
}

std::optional<std::string_view> Catalogue::Find(std::string_view english,
                                                std::string_view context) const {
    const auto found = byKey_.find(KeyOf(english, context));
    if (found == byKey_.end()) {
        return std::nullopt;
    }
    return SplitAtNul(found->second).front();
}

std::optional<std::string_view> Catalogue::FindPlural(std::string_view singular,
                                                      std::uint64_t count,
                                                      std::string_view context) const {
    const auto found = byKey_.find(KeyOf(singular, context));
    if (found == byKey_.end()) {
        return std::nullopt;
    }
    const std::vector<std::string_view> forms = SplitAtNul(found->second);
    const std::size_t form = PluralForm(pluralRule_, count);
    return form < forms.size() ? forms[form] : forms.back();
}

std::vector<Catalogue::Entry> Catalogue::Entries() const {
    std::vector<Entry> entries;
    for (const auto& [key, translation] : byKey_) {
        entries.push_back({key, SplitAtNul(translation)});
    }
    return entries;
}

}  // namespace lumetra
