#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/report.h"

namespace lumetra::sim {

// What the monitor hands to the rest of the device.
struct MonitorRequest {
    enum class Kind { Upload, Go };
    Kind kind;
    std::uint32_t address;
    std::uint32_t length;  // Upload only
    std::uint64_t offset;  // of the command's first byte
};

// The word stored at an address of the flash or the RAM; nothing for any other address.
using MemoryWord = std::function<std::optional<std::uint32_t>(std::uint32_t address)>;

// The boot-ROM monitor as a host meets it: the wake bytes 0x80 0x80 '#', then commands of a
// letter, 8-digit hex fields and '#', one at a time without line ends. It answers "N#" with a
// line holding LF CR, a read-word with the four raw bytes stored there (flash, RAM or a register
// written before), and nothing else; the receive-file and go commands go to the device. It also
// holds the host to the exact command sequence of a download, where read-words may come at any
// point after "N#", and records every departure from it as a deviation.
class Monitor {
  public:
    Monitor(Line& line, Report& report, const Faults& faults, MemoryWord memory);

    std::optional<MonitorRequest> feed(std::uint8_t byte, std::uint64_t offset, Time now);
    // The host prepares for a reading program, not for the loader.
    bool reading() const;
    // Reports bytes held back as stray (they are reported once their run ends).
    void flush();
    // The chip was reset: back to waiting for the wake bytes.
    void reset();

  private:
    enum class State { Idle, Wake, Command, Ignoring };

    std::optional<MonitorRequest> idle_byte(std::uint8_t byte, std::uint64_t offset);
    void woken(std::uint64_t offset);
    std::optional<MonitorRequest> execute(Time now);
    void check_sequence(const std::string& command);
    void reply(std::string_view bytes, Time now);
    void read_word(std::uint32_t address, Time now);
    void stray(std::string_view bytes, std::uint64_t offset);

    Line& line_;
    Report& report_;
    const Faults& faults_;
    MemoryWord memory_;
    int reads_ = 0;  // read-words answered or not, since the start
    State state_ = State::Idle;
    int wake_bytes_ = 0;
    std::uint64_t wake_offset_ = 0;
    int wakes_ = 0;
    std::string text_;
    std::uint64_t text_offset_ = 0;
    std::string junk_;
    std::uint64_t junk_offset_ = 0;
    std::span<const std::string_view> plan_;  // a download's commands, or a reading program's
    std::size_t expected_;  // index of the next command of plan_; past the end: asleep
    std::map<std::uint32_t, std::uint32_t> registers_;
};

}  // namespace lumetra::sim
