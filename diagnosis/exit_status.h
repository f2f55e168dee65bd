// lumetra-cli's exit statuses as the code names them, and the lists that --help shows.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/exit_status_table.h"

namespace lumetra {

#define LUMETRA_EXIT_STATUS_CONSTANT(name, status, text) name = status,
enum ExitStatus {
    // Interrupted: 128 + the signal (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP or a closed console).
    LUMETRA_EXIT_STATUSES(LUMETRA_EXIT_STATUS_CONSTANT)
};
#undef LUMETRA_EXIT_STATUS_CONSTANT

// The commands, as the lines of each one's list name them.
enum CommandMask : unsigned {
    OfFlash = 1u << 0,
    OfWatch = 1u << 1,
    OfProbe = 1u << 2,
    OfRead = 1u << 3,
    OfVerify = 1u << 4,
    OfDoctor = 1u << 5,
    OfPorts = 1u << 6,
};

// The command a list is for, by the name it is typed with ("flash", "read", ...); 0 for none.
unsigned CommandOf(const std::string& name);

struct ExitStatusLine {
    ExitStatus Status;
    std::string Text;
};

// What a command may end with, in the table's order, each with what it means for that command;
// `command` 0: every row of the table, as lumetra-cli's own help and the man page give them.
std::vector<ExitStatusLine> ExitStatusLines(unsigned command);

// "Exit status:" and a line per status ("  2  the image is missing, ..."): ExitStatusLines, in
// this thread's language.
std::string ExitStatusHelp(unsigned command = 0);

}  // namespace lumetra
