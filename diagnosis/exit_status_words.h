// The texts of the exit-status table that this system says in words of its own: each takes the
// place of the table's text for its status and commands (the commands 0 for the row).
#pragma once

#include <vector>

#include "diagnosis/exit_status.h"

namespace lumetra {

struct StatusWords {
    ExitStatus Status;
    unsigned Commands;
    const char* Text;
};

const std::vector<StatusWords>& SystemStatusWords();

}  // namespace lumetra
