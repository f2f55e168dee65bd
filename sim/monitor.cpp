#include "sim/monitor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace lumetra::sim {

namespace {

constexpr std::uint8_t kWake = 0x80;
// One letter, eight digits, a comma, eight digits and '#': 1 + 8 + 1 + 8 + 1 = 19.
constexpr std::size_t kLongestCommand = 19;  // "WFFFFFF64,5A00010B#"

// The commands of a download after the wake bytes, in the order the host sends them.
constexpr std::array<std::string_view, 10> kDownload = {
    "N#",
    "WFFFFFF64,5A00010B#",
    "WFFFFFF60,00000100#",
    "WFFFFF124,FFFFFFFF#",
    "WFFFFF080,00000000#",
    "WFFFFF128,00000004#",
    "wFFFFF84C,4#",
    "WFFFFF844,00010000#",
    "S00200B40,00000180#",
    "G00200B40#",
};

// The commands before a reading program: the same, without the two writes to the flash
// controller (its command and its mode register), which only programming needs.
constexpr std::array<std::string_view, 8> kReading = {
    "N#",           "WFFFFF124,FFFFFFFF#", "WFFFFF080,00000000#", "WFFFFF128,00000004#",
    "wFFFFF84C,4#", "WFFFFF844,00010000#", "S00200B40,00000180#", "G00200B40#",
};

bool is_command_letter(std::uint8_t byte) {
    return byte == 'N' || byte == 'W' || byte == 'w' || byte == 'S' || byte == 'G';
}

// Accepts both cases of hex digit, so that lower case reaches execute and gets a deviation of its
// own instead of cutting the command short.
bool is_field_byte(std::uint8_t byte) {
    return std::isxdigit(byte) != 0 || byte == ',';
}

// Parses the command text (letter, fields, '#'): the fields of the letter's form, or nothing
// when the text does not have that form.
std::optional<std::array<std::uint32_t, 2>> parse_fields(std::string_view text) {
    // Reads eight hex digits starting at index at. The length test comes first, so callers may ask
    // for a field before they have checked the size of the text.
    const auto hex8 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at + 8 > text.size()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 8; ++i) {
            const char c = text[i];
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
                return std::nullopt;
            }
            const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                                  ? c - '0'
                                  : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
            // Each digit shifts the earlier ones up four bits: after "5A" the value is 0x5 << 4 |
            // 0xA = 0x5A.
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        return value;
    };
    const auto two_fields = [&](std::size_t length) -> std::optional<std::array<std::uint32_t, 2>> {
        const auto a = hex8(1);
        const auto b = hex8(10);
        // The size is compared before text[9] is read, so a short text such as "W12#" is refused
        // without indexing past its end.
        if (text.size() != length || text[9] != ',' || !a || !b) {
            return std::nullopt;
        }
        return std::array<std::uint32_t, 2>{*a, *b};
    };
    // Needs a text that is not empty; idle_byte guarantees it by storing the command letter before
    // any other byte is added.
    switch (text[0]) {
        case 'N':
            return text == "N#" ? std::optional(std::array<std::uint32_t, 2>{}) : std::nullopt;
        case 'W':
        case 'S':
            return two_fields(19);
        case 'w': {
            const auto a = hex8(1);
            // One letter, eight digits and ",4#" make 12 characters; four bytes is the one read
            // size accepted.
            if (text.size() != 12 || !a || text.substr(9) != ",4#") {
                return std::nullopt;
            }
            return std::array<std::uint32_t, 2>{*a, 4};
        }
        case 'G': {
            const auto a = hex8(1);
            // Only the length is checked for the end of the text: execute runs on a '#', which is
            // therefore the tenth character.
            if (text.size() != 10 || !a) {
                return std::nullopt;
            }
            return std::array<std::uint32_t, 2>{*a, 0};
        }
        default:
            return std::nullopt;
    }
}

std::string hex_bytes(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
        // Room for the separating space, two digits and the terminating NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i == 0 ? "" : " ",
                      static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        text += hex;
    }
    if (bytes.size() > 16) {
        text += " ...";
    }
    return text;
}

}  // namespace

Monitor::Monitor(Line& line, Report& report, const Faults& faults, MemoryWord memory)
    : line_(line),
      report_(report),
      faults_(faults),
      memory_(std::move(memory)),
      plan_(kDownload),
      expected_(kDownload.size()) {}

std::optional<MonitorRequest> Monitor::feed(std::uint8_t byte, std::uint64_t offset, Time now) {
    switch (state_) {
        case State::Ignoring:
            // Deaf until the next wake bytes.
            if (byte == kWake) {
                // The count stops at 2, so a longer run still wakes the monitor. For 80 80 80 23
                // at offsets 0 to 3, the '#' at 3 reports a wake at 1, the first of the last two
                // wake bytes.
                wake_bytes_ = std::min(wake_bytes_ + 1, 2);
            } else if (byte == '#' && wake_bytes_ == 2) {
                woken(offset - 2);
            } else {
                wake_bytes_ = 0;
            }
            return std::nullopt;
        case State::Wake:
            if (byte == kWake && wake_bytes_ < 2) {
                ++wake_bytes_;
                return std::nullopt;
            }
            if (byte == '#' && wake_bytes_ == 2) {
                woken(wake_offset_);
                return std::nullopt;
            }
            // The held bytes were no wake-up, so they become stray. The byte that broke the run is
            // then looked at afresh, since it may itself start a wake-up or a command.
            state_ = State::Idle;
            stray(std::string(static_cast<std::size_t>(wake_bytes_), static_cast<char>(kWake)),
                  wake_offset_);
            return idle_byte(byte, offset);
        case State::Command:
            if (byte == '#') {
                text_ += '#';
                state_ = State::Idle;
                return execute(now);
            }
            // The length bound keeps a host that never sends '#' from growing text_ without end; a
            // further field byte takes the cut-short path below.
            if (is_field_byte(byte) && text_.size() < kLongestCommand) {
                text_ += static_cast<char>(byte);
                return std::nullopt;
            }
            report_.deviation(text_offset_, "command " + printable(text_) + " cut short by byte " +
                                                hex_bytes(std::string(1, static_cast<char>(byte))));
            state_ = State::Idle;
            // The interrupting byte is not lost: after "W12", an 'N' reports the cut command and
            // begins a new one.
            return idle_byte(byte, offset);
        case State::Idle:
            return idle_byte(byte, offset);
    }
    return std::nullopt;
}

std::optional<MonitorRequest> Monitor::idle_byte(std::uint8_t byte, std::uint64_t offset) {
    if (byte == kWake) {
        flush();
        state_ = State::Wake;
        wake_bytes_ = 1;
        wake_offset_ = offset;
    } else if (is_command_letter(byte)) {
        // Closing the stray run first puts its deviation in the report ahead of anything about the
        // new command.
        flush();
        state_ = State::Command;
        text_.assign(1, static_cast<char>(byte));
        text_offset_ = offset;
    } else {
        stray(std::string(1, static_cast<char>(byte)), offset);
    }
    return std::nullopt;
}

void Monitor::stray(std::string_view bytes, std::uint64_t offset) {
    // Consecutive stray bytes form one run, reported once at the offset of its first byte.
    if (junk_.empty()) {
        junk_offset_ = offset;
    }
    junk_ += bytes;
}

void Monitor::flush() {
    if (junk_.empty()) {
        return;
    }
    report_.deviation(junk_offset_, std::to_string(junk_.size()) +
                                        " stray byte(s) outside a command: " + hex_bytes(junk_));
    junk_.clear();
}

bool Monitor::reading() const {
    return plan_.data() == kReading.data();
}

void Monitor::reset() {
    flush();
    state_ = State::Idle;
    wake_bytes_ = 0;
    plan_ = kDownload;
    expected_ = kDownload.size();
    registers_.clear();
}

void Monitor::woken(std::uint64_t offset) {
    flush();
    ++wakes_;
    wake_bytes_ = 0;
    if (wakes_ <= faults_.monitor_silent) {
        report_.monitor_command(offset, "wake (ignored)");
        state_ = State::Ignoring;
        return;
    }
    report_.monitor_command(offset, "wake");
    state_ = State::Idle;
    plan_ = kDownload;
    expected_ = 0;
}

std::optional<MonitorRequest> Monitor::execute(Time now) {
    report_.monitor_command(text_offset_, printable(text_));
    const auto fields = parse_fields(text_);
    if (!fields) {
        report_.deviation(text_offset_, "malformed command " + printable(text_));
        return std::nullopt;
    }
    report_.count_command(text_[0]);
    // The host writes hex in upper case; the monitor reads either.
    std::string command = text_;
    const auto lower = std::find_if(command.begin() + 1, command.end(),
                                    [](char c) { return c >= 'a' && c <= 'f'; });
    if (lower != command.end()) {
        report_.deviation(text_offset_ + static_cast<std::uint64_t>(lower - command.begin()),
                          "lower-case hex digits in " + printable(text_));
        std::transform(command.begin() + 1, command.end(), command.begin() + 1,
                       [](char c) { return static_cast<char>(std::toupper(c)); });
    }
    check_sequence(command);

    const auto [address, value] = *fields;
    switch (command[0]) {
        case 'N':
            if (faults_.noise) {
                // An echo and some junk, with a CR that does not follow an LF.
                reply(text_, now);
                reply(std::string_view("\r\x00\xFE", 3), now);
            }
            // LF CR and nothing after it: the host stops reading at the CR, so a prompt after
            // it would be taken for the first byte of the register read that follows.
            reply("\n\r", now);
            return std::nullopt;
        case 'W':
            registers_[address] = value;
            report_.register_write(address, value);
            return std::nullopt;
        case 'w':
            read_word(address, now);
            return std::nullopt;
        case 'S':
            return MonitorRequest{MonitorRequest::Kind::Upload, address, value, text_offset_};
        default:
            return MonitorRequest{MonitorRequest::Kind::Go, address, 0, text_offset_};
    }
}

void Monitor::read_word(std::uint32_t address, Time now) {
    ++reads_;
    std::uint32_t word = 0;
    if (const auto stored = memory_(address)) {
        word = *stored;
        report_.memory_read(address);
    } else {
        const auto found = registers_.find(address);
        word = found == registers_.end() ? 0 : found->second;
        report_.register_read(address, word);
    }
    if (faults_.reads_stop_after && reads_ > *faults_.reads_stop_after) {
        return;
    }
    // Late enough that the host has given up on this answer before it comes.
    const Time at = faults_.read_late_after && reads_ == *faults_.read_late_after + 1
                        ? now + std::chrono::seconds(2)
                        : now;
    const std::size_t count = faults_.short_word ? 3 : 4;
    for (std::size_t i = 0; i < count; ++i) {
        line_.send(static_cast<std::uint8_t>(word >> (8 * i)), at);
    }
}

void Monitor::check_sequence(const std::string& command) {
    // A download and a reading program part after "N#": the first write tells which it is.
    if (expected_ == 1 && !reading() && command == kReading[1]) {
        plan_ = kReading;
    }
    if (expected_ >= plan_.size()) {
        report_.deviation(text_offset_, command + " before the wake bytes 80 80 23");
        return;
    }
    if (command == plan_[expected_]) {
        ++expected_;
        return;
    }
    // Reading changes nothing: a host may read any word once the monitor has answered "N#"
    // (a backup before the download, or a read on its own).
    if (command[0] == 'w' && expected_ > 0) {
        return;
    }
    const auto later =
        std::find(plan_.begin() + static_cast<std::ptrdiff_t>(expected_) + 1, plan_.end(), command);
    if (later == plan_.end()) {
        report_.deviation(text_offset_, "unexpected " + command + " where the host sends " +
                                            std::string(plan_[expected_]));
        return;
    }
    std::string missing;
    for (auto it = plan_.begin() + static_cast<std::ptrdiff_t>(expected_); it != later; ++it) {
        if (!missing.empty()) {
            missing += ' ';
        }
        missing.append(*it);
    }
    report_.deviation(text_offset_, "missing " + missing + " before " + command);
    expected_ = static_cast<std::size_t>(later - plan_.begin()) + 1;
}

void Monitor::reply(std::string_view bytes, Time now) {
    for (char c : bytes) {
        line_.send(static_cast<std::uint8_t>(c), now);
    }
}

}  // namespace lumetra::sim
