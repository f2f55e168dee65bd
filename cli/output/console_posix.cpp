#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/output/console.h"

namespace lumetra {

bool ErrorsGoToTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

// Every terminal a POSIX system runs takes the VT100 moves.
bool EnableCursorMoves() {
    return ErrorsGoToTerminal();
}

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace lumetra
