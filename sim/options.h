/*
 * Carries the command line's choices to the simulators; an option not given keeps the initialiser
 * here, and an empty optional means that no such path or name was given.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumetra::sim {

struct Options {
    bool pty = false;
    std::optional<std::string> link;
    std::optional<std::string> pipe;
    std::optional<std::string> flash_in;
    std::optional<std::string> flash_out;
    std::optional<std::string> report;
    unsigned baud = 0;
    unsigned program_ms = 0;
    unsigned latency_ms = 0;
    std::vector<std::string> faults;
    bool once = false;
    unsigned count = 1;  // simulators, each with its own port
};

}  // namespace lumetra::sim
