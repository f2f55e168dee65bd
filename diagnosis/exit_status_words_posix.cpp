#include "diagnosis/exit_status_words.h"

namespace lumetra {

// The table says a POSIX system's interrupts: its signals.
const std::vector<StatusWords>& SystemStatusWords() {
    static const std::vector<StatusWords> none;
    return none;
}

}  // namespace lumetra
