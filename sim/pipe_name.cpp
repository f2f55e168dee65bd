#include "sim/pipe_name.h"

#include <cctype>

namespace lumetra::sim {

namespace {

bool digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool hex_digit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool listed_pipe_name(const std::string& name) {
    if (name.size() < 3 || std::toupper(static_cast<unsigned char>(name[0])) != 'Q' ||
        std::toupper(static_cast<unsigned char>(name[1])) != 'Z') {
        return false;
    }
    const char first = name[2];
    if (name.size() == 3) {
        return digit(first);
    }
    const char second = name[3];
    if (first == ' ' || first == '+' || first == '-') {
        return digit(second);
    }
    if (first == '$' || first == 'x' || first == 'X') {
        return hex_digit(second);
    }
    return digit(first) && digit(second);
}

}  // namespace lumetra::sim
