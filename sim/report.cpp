#include "sim/report.h"

#include <cstdio>

namespace lumetra::sim {

std::string hex_word(std::uint32_t value) {
    // Two characters of prefix, eight digits and the terminating zero. The padding keeps the width
    // fixed: 0x1F gives "0x0000001F".
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// The result is plain ASCII, so it can go into a JSON string; the library's dump throws on invalid
// UTF-8 by default.
std::string printable(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        // Without the cast a plain char may be negative, and 0xFF would be formatted as FFFFFFFF.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so a \xNN in the result can't be confused with
        // the same four characters received literally.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            text += escaped;
        }
    }
    return text;
}

void Report::deviation(std::uint64_t offset, std::string what) {
    deviations_.push_back({offset, std::move(what)});
}

void Report::monitor_command(std::uint64_t offset, std::string text) {
    wakes_ += text == "wake" ? 1 : 0;
    commands_.push_back({offset, std::move(text)});
}

void Report::memory_read(std::uint32_t address) {
    if (memory_reads_ == 0) {
        first_memory_read_ = address;
    }
    last_memory_read_ = address;
    ++memory_reads_;
}

void Report::count_command(char letter) {
    ++command_counts_[letter];
}

void Report::register_write(std::uint32_t address, std::uint32_t value) {
    register_writes_.push_back({address, value});
}

void Report::register_read(std::uint32_t address, std::uint32_t value) {
    register_reads_.push_back({address, value});
}

UploadRecord& Report::begin_upload(std::uint64_t offset, std::uint32_t address,
                                   std::uint32_t length) {
    // Adding at the end of a deque leaves references to its elements valid, so an earlier upload's
    // record can still be filled in after a new one begins.
    UploadRecord& upload = uploads_.emplace_back();
    upload.offset = offset;
    upload.address = address;
    upload.length = length;
    return upload;
}

void Report::start(std::uint64_t offset, std::uint32_t address) {
    // The address is stored as text so that starts can share Entry with the monitor commands.
    starts_.push_back({offset, hex_word(address)});
}

void Report::page_command(std::uint32_t word) {
    // The count tells whether a first word is held, so a word of zero is recorded like any other.
    // After words A, B and C, first is A, last is C and the count is 3.
    if (page_commands_ == 0) {
        first_page_command_ = word;
    }
    last_page_command_ = word;
    ++page_commands_;
}

void Report::final_command(std::uint32_t word) {
    final_command_ = word;
}

void Report::other_flash_command(std::uint32_t word) {
    other_flash_commands_.push_back(word);
}

void Report::resent_page(int page) {
    // A page not seen before starts at zero, so its first resend makes 1.
    ++resent_pages_[page];
}

void Report::reader_command(char letter) {
    ++reader_commands_[letter];
}

void Report::reader_frame(int page, bool asked_again) {
    ++reader_frames_;
    if (asked_again) {
        ++reader_pages_again_[page];
    }
}

void Report::reader_sums() {
    ++reader_sums_;
}

void Report::reset(std::uint32_t word) {
    // A later reset replaces the word, while the count keeps the total.
    reset_ = word;
    ++resets_;
}

void Report::other_register_write(std::uint32_t address, std::uint32_t value) {
    other_register_writes_.push_back({address, value});
}

void Report::cpu_stopped(std::uint32_t pc, std::string why) {
    cpu_stops_.push_back({pc, std::move(why)});
}

nlohmann::ordered_json Report::to_json() const {
    using nlohmann::ordered_json;
    const auto accesses = [](const std::vector<Access>& list) {
        ordered_json out = ordered_json::array();
        for (const Access& a : list) {
            out.push_back({{"address", hex_word(a.address)}, {"value", hex_word(a.value)}});
        }
        return out;
    };
    const auto word_or_null = [](const std::optional<std::uint32_t>& word) {
        return word ? ordered_json(hex_word(*word)) : ordered_json(nullptr);
    };

    ordered_json report;
    report["port"] = port_;
    report["faults"] = faults_;
    report["bytes_received"] = bytes_received_;

    ordered_json commands = ordered_json::array();
    for (const Entry& c : commands_) {
        commands.push_back({{"offset", c.offset}, {"command", c.text}});
    }
    report["monitor_commands"] = commands;
    report["register_writes"] = accesses(register_writes_);
    report["register_reads"] = accesses(register_reads_);
    ordered_json counts = {{"wake", wakes_}};
    for (const auto& [letter, count] : command_counts_) {
        counts[std::string(1, letter)] = count;
    }
    report["command_counts"] = counts;
    ordered_json memory = {{"count", memory_reads_}};
    memory["first"] =
        memory_reads_ > 0 ? ordered_json(hex_word(first_memory_read_)) : ordered_json(nullptr);
    memory["last"] =
        memory_reads_ > 0 ? ordered_json(hex_word(last_memory_read_)) : ordered_json(nullptr);
    report["memory_reads"] = memory;

    ordered_json uploads = ordered_json::array();
    for (const UploadRecord& u : uploads_) {
        ordered_json packets = ordered_json::array();
        int resends = 0;
        for (const UploadRecord::Packet& p : u.packets) {
            packets.push_back({{"block", p.block},
                               {"offset", p.offset},
                               {"good", p.good},
                               {"resend", p.resend},
                               {"answer", p.acked ? "ACK" : "NAK"}});
            resends += p.resend ? 1 : 0;
        }
        ordered_json upload = {{"offset", u.offset},
                               {"address", hex_word(u.address)},
                               {"length", u.length},
                               {"packets", packets},
                               {"resends", resends}};
        upload["eot"] =
            u.eot_acked ? ordered_json(*u.eot_acked ? "ACK" : "NAK") : ordered_json(nullptr);
        upload["complete"] = u.complete;
        upload["loader"] = u.loader ? ordered_json(*u.loader) : ordered_json(nullptr);
        if (!u.abandoned.empty()) {
            upload["abandoned"] = u.abandoned;
        }
        uploads.push_back(upload);
    }
    report["uploads"] = uploads;

    ordered_json starts = ordered_json::array();
    for (const Entry& s : starts_) {
        starts.push_back({{"offset", s.offset}, {"address", s.text}});
    }
    report["starts"] = starts;

    ordered_json pages = {{"count", page_commands_}};
    pages["first"] =
        page_commands_ > 0 ? ordered_json(hex_word(first_page_command_)) : ordered_json(nullptr);
    pages["last"] =
        page_commands_ > 0 ? ordered_json(hex_word(last_page_command_)) : ordered_json(nullptr);
    report["page_commands"] = pages;

    ordered_json resent = ordered_json::array();
    for (const auto& [page, times] : resent_pages_) {
        resent.push_back({{"page", page}, {"times", times}});
    }
    report["resent_pages"] = resent;

    ordered_json reader_commands = ordered_json::object();
    for (const auto& [letter, count] : reader_commands_) {
        reader_commands[std::string(1, letter)] = count;
    }
    ordered_json again = ordered_json::array();
    for (const auto& [page, times] : reader_pages_again_) {
        again.push_back({{"page", page}, {"times", times}});
    }
    report["reader"] = {{"commands", reader_commands},
                        {"frames", reader_frames_},
                        {"pages_again", again},
                        {"sums", reader_sums_}};
    report["final_command"] = word_or_null(final_command_);
    ordered_json others = ordered_json::array();
    for (std::uint32_t word : other_flash_commands_) {
        others.push_back(hex_word(word));
    }
    report["other_flash_commands"] = others;
    report["reset"] = word_or_null(reset_);
    report["resets"] = resets_;
    report["other_register_writes"] = accesses(other_register_writes_);

    ordered_json stops = ordered_json::array();
    for (const CpuStop& s : cpu_stops_) {
        stops.push_back({{"pc", hex_word(s.pc)}, {"why", s.why}});
    }
    report["cpu_stops"] = stops;

    ordered_json deviations = ordered_json::array();
    for (const Deviation& d : deviations_) {
        deviations.push_back({{"offset", d.offset}, {"what", d.what}});
    }
    report["deviations"] = deviations;
    return report;
}

}  // namespace lumetra::sim
