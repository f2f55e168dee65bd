#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/output/console.h"

namespace lumetra {

bool ErrorsGoToTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

// A console takes the VT100 moves once asked to (Windows 10 and later).
bool EnableCursorMoves() {
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return ::GetConsoleMode(console, &mode) &&
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

}  // namespace lumetra
