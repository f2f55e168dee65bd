#include "diagnosis/exit_status_words.h"

namespace lumetra {

// Ctrl-C, Ctrl-Break and a closed console window, where the table names signals.
const std::vector<StatusWords>& SystemStatusWords() {
#define LUMETRA_EXIT_STATUS_WORDS(name, commands, text) StatusWords{name, commands, text},
    static const std::vector<StatusWords> words = {
        LUMETRA_EXIT_STATUS_WINDOWS(LUMETRA_EXIT_STATUS_WORDS)};
#undef LUMETRA_EXIT_STATUS_WORDS
    return words;
}

}  // namespace lumetra
