#include "sim/faults.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace lumetra::sim {

namespace {

constexpr int kPages = 512;
constexpr int kMaxBlock = 8192;  // a 1 MiB upload, the most a receive-file command announces

[[noreturn]] void reject(std::string_view argument, std::string_view why) {
    std::string message = "bad --fault '";
    message.append(argument).append("': ").append(why);
    throw std::invalid_argument(message);
}

int parse_number(std::string_view argument, std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not part of the number, so end must be the
    // end of text: "12x" is refused, and so are "+5" and " 5". A value too big for int comes back
    // as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        std::string why = "'";
        why.append(text).append("' is not a number from ").append(std::to_string(low));
        why.append(" to ").append(std::to_string(high));
        reject(argument, why);
    }
    return value;
}

// "B" or "B:N"; N defaults to 1.
std::pair<int, int> parse_target(std::string_view argument, std::string_view value, int low,
                                 int high) {
    // Without a colon, find gives npos and substr(0, npos) is the whole value. "7:3" gives {7, 3},
    // "7" gives {7, 1}, and "7:" is refused because the count is empty.
    const auto colon = value.find(':');
    const int target = parse_number(argument, value.substr(0, colon), low, high);
    const int times = colon == std::string_view::npos
                          ? 1
                          : parse_number(argument, value.substr(colon + 1), 1, 1000000);
    return {target, times};
}

void add_fault(Faults& faults, std::string_view argument) {
    const auto equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const bool has_value = equals != std::string_view::npos;
    const std::string_view value = has_value ? argument.substr(equals + 1) : std::string_view();

    const auto flag = [&](bool& field) {
        if (has_value) {
            reject(argument, "takes no value");
        }
        field = true;
    };
    const auto needs_value = [&] {
        if (!has_value) {
            reject(argument, "needs a value");
        }
    };

    if (name == "silent") {
        flag(faults.silent);
    } else if (name == "noise") {
        flag(faults.noise);
    } else if (name == "short-word") {
        flag(faults.short_word);
    } else if (name == "no-c") {
        flag(faults.no_c);
    } else if (name == "final-nak") {
        flag(faults.final_nak);
    } else if (name == "program-never-starts") {
        flag(faults.program_never_starts);
    } else if (name == "corrupt-read-page") {
        needs_value();
        const auto [page, times] = parse_target(argument, value, 0, kPages - 1);
        faults.corrupt_read_page[page] = times;
    } else if (name == "read-hangup-after-page") {
        needs_value();
        faults.read_hangup_after_page = parse_number(argument, value, 0, kPages - 2);
    } else if (name == "monitor-silent") {
        needs_value();
        faults.monitor_silent = parse_number(argument, value, 1, 1000000);
    } else if (name == "reads-stop-after") {
        needs_value();
        faults.reads_stop_after = parse_number(argument, value, 0, 1000000);
    } else if (name == "read-late-after") {
        needs_value();
        faults.read_late_after = parse_number(argument, value, 0, 1000000);
    } else if (name == "nak-block") {
        needs_value();
        const auto [block, times] = parse_target(argument, value, 1, kMaxBlock);
        faults.nak_block[block] = times;
    } else if (name == "corrupt-page") {
        needs_value();
        const auto [page, times] = parse_target(argument, value, 0, kPages - 1);
        faults.corrupt_page[page] = times;
    } else if (name == "hangup-after-page") {
        needs_value();
        // The last page is never answered, so there is no "after" for it.
        faults.hangup_after_page = parse_number(argument, value, 0, kPages - 2);
    } else if (name == "stall-after-page") {
        needs_value();
        faults.stall_after_page = parse_number(argument, value, 0, kPages - 2);
    } else if (name == "killed-after-page") {
        needs_value();
        faults.killed_after_page = parse_number(argument, value, 0, kPages - 2);
    } else {
        reject(argument,
               "unknown; one of silent, monitor-silent=K, noise, short-word, reads-stop-after=N, "
               "read-late-after=N, no-c, "
               "nak-block=B[:N], final-nak, corrupt-page=P[:N], hangup-after-page=P, "
               "stall-after-page=P, killed-after-page=P, program-never-starts, "
               "corrupt-read-page=P[:N], read-hangup-after-page=P");
    }
}

}  // namespace

std::vector<std::string> faults_for(const std::vector<std::string>& arguments, int simulator,
                                    int count) {
    std::vector<std::string> chosen;
    for (const std::string& argument : arguments) {
        const auto colon = argument.find(':');
        const std::string_view head = std::string_view(argument).substr(0, colon);
        // Only a head made of digits is a simulator number. "2:nak-block=3:1" splits at its first
        // colon into 2 and "nak-block=3:1"; a bare "nak-block=3:1" has the head "nak-block=3" and
        // is kept whole.
        const bool numbered = colon != std::string_view::npos && !head.empty() &&
                              head.find_first_not_of("0123456789") == std::string_view::npos;
        // The range check also covers arguments for other simulators: with a count of 2, "3:noise"
        // throws instead of being ignored.
        if (!numbered) {
            chosen.push_back(argument);
        } else if (parse_number(argument, head, 1, count) == simulator) {
            chosen.push_back(argument.substr(colon + 1));
        }
    }
    return chosen;
}

Faults parse_faults(const std::vector<std::string>& arguments) {
    Faults faults;
    for (const std::string& argument : arguments) {
        add_fault(faults, argument);
        faults.given.push_back(argument);
    }
    return faults;
}

}  // namespace lumetra::sim
