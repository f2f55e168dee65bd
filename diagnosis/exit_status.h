// lumetra-cli's exit statuses as the code names them, and the list that --help shows.
#pragma once

#include <initializer_list>
#include <string>

#include "diagnosis/exit_status_table.h"

namespace lumetra {

#define LUMETRA_EXIT_STATUS_CONSTANT(name, status, text) name = status,
enum ExitStatus {
    // Interrupted: 128 + the signal (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP or a closed console).
    LUMETRA_EXIT_STATUSES(LUMETRA_EXIT_STATUS_CONSTANT)
};
#undef LUMETRA_EXIT_STATUS_CONSTANT

// A row of a command's list: the status and what it means for that command; without a text,
// the table's.
struct ExitStatusLine {
    ExitStatus Status;
    const char* Text = nullptr;
};

// "Exit status:" and a line per status ("  2  the image is missing, ..."), every status of the
// table unless `lines` names some.
std::string ExitStatusHelp(std::initializer_list<ExitStatusLine> lines = {});

}  // namespace lumetra
