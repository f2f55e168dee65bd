/*
 * Answers from standard error's own descriptor, so redirecting standard output changes neither
 * result; a reported width of 0 counts as unknown.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/console.h"

namespace lumetra {

bool ErrorsGoToTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace lumetra
