/*
 * Asks the C runtime and the console API about standard error.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/console.h"

namespace lumetra {

bool ErrorsGoToTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges are inclusive: 0 to 119 is 120 columns.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

}  // namespace lumetra
