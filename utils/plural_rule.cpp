// The C expression of a catalogue's Plural-Forms, evaluated for one n: numbers, n, parentheses,
// ! * / % + - < > <= >= == != && || and ?:, with C's precedence.
#include <cctype>
#include <stdexcept>

#include "utils/catalogue.h"

namespace lumetra {

namespace {

class PluralExpression {
  public:
    PluralExpression(std::string_view text, std::uint64_t n) : text_(text), n_(n) {}

    std::uint64_t Value() {
        const std::uint64_t value = Conditional();
        Skip();
        if (at_ != text_.size()) {
            throw std::invalid_argument("plural rule");
        }
        return value;
    }

  private:
    std::uint64_t Conditional() {
        const std::uint64_t condition = Or();
        if (!Take("?")) {
            return condition;
        }
        const std::uint64_t yes = Conditional();
        if (!Take(":")) {
            throw std::invalid_argument("plural rule");
        }
        const std::uint64_t no = Conditional();
        return condition != 0 ? yes : no;
    }

    std::uint64_t Or() {
        std::uint64_t value = And();
        while (Take("||")) {
            const std::uint64_t right = And();
            value = (value != 0 || right != 0) ? 1 : 0;
        }
        return value;
    }

    std::uint64_t And() {
        std::uint64_t value = Equality();
        while (Take("&&")) {
            const std::uint64_t right = Equality();
            value = (value != 0 && right != 0) ? 1 : 0;
        }
        return value;
    }

    std::uint64_t Equality() {
        std::uint64_t value = Relation();
        for (;;) {
            if (Take("==")) {
                value = value == Relation() ? 1 : 0;
            } else if (Take("!=")) {
                value = value != Relation() ? 1 : 0;
            } else {
                return value;
            }
        }
    }

    std::uint64_t Relation() {
        std::uint64_t value = Sum();
        for (;;) {
            if (Take("<=")) {
                value = value <= Sum() ? 1 : 0;
            } else if (Take(">=")) {
                value = value >= Sum() ? 1 : 0;
            } else if (Take("<")) {
                value = value < Sum() ? 1 : 0;
            } else if (Take(">")) {
                value = value > Sum() ? 1 : 0;
            } else {
                return value;
            }
        }
    }

    std::uint64_t Sum() {
        std::uint64_t value = Product();
        for (;;) {
            if (Take("+")) {
                value += Product();
            } else if (Take("-")) {
                value -= Product();
            } else {
                return value;
            }
        }
    }

    std::uint64_t Product() {
        std::uint64_t value = Unary();
        for (;;) {
            if (Take("*")) {
                value *= Unary();
            } else if (Take("/") || Take("%")) {
                const bool remainder = text_[at_ - 1] == '%';
                const std::uint64_t divisor = Unary();
                if (divisor == 0) {
                    throw std::invalid_argument("plural rule");
                }
                value = remainder ? value % divisor : value / divisor;
            } else {
                return value;
            }
        }
    }

    std::uint64_t Unary() {
        if (Take("!")) {
            return Unary() == 0 ? 1 : 0;
        }
        if (Take("(")) {
            const std::uint64_t value = Conditional();
            if (!Take(")")) {
                throw std::invalid_argument("plural rule");
            }
            return value;
        }
        if (Take("n")) {
            return n_;
        }
        Skip();
        if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            throw std::invalid_argument("plural rule");
        }
        std::uint64_t value = 0;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            value = value * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
        }
        return value;
    }

    void Skip() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }

    // Takes `token` where it comes next; "!" is not the start of "!=", nor "<" of "<=".
    bool Take(std::string_view token) {
        Skip();
        if (text_.substr(at_, token.size()) != token) {
            return false;
        }
        const std::size_t after = at_ + token.size();
        if (token.size() == 1 && after < text_.size() && text_[after] == '=' &&
            std::string_view("!<>=").find(token[0]) != std::string_view::npos) {
            return false;
        }
        at_ = after;
        return true;
    }

    std::string_view text_;
    std::uint64_t n_;
    std::size_t at_ = 0;
};

}  // namespace

std::size_t PluralForm(std::string_view rule, std::uint64_t n) {
    try {
        return static_cast<std::size_t>(PluralExpression(rule, n).Value());
    } catch (const std::invalid_argument&) {
        return n == 1 ? 0 : 1;
    }
}

}  // namespace lumetra
