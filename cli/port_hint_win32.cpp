/*
 * Maps Windows error codes with a familiar cause to advice for the user, and leaves the others to
 * the system's own message.
 */
#include <windows.h>

#include "cli/port_hint.h"
#include "link/pipe_link.h"

namespace lumetra {

namespace {

std::string SystemText(int error) {
    char* text = nullptr;
    // With ALLOCATE_BUFFER the call stores the address of its own buffer in `text`, hence the cast
    // of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // Copies the text before LocalFree releases it. Length 0 means that no message was found, and
    // the number is given instead; LocalFree accepts the null pointer of that case.
    std::string result = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    ::LocalFree(text);
    // System messages usually end in a line break, which would break up the hint.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

}  // namespace

// `error` is the Windows error code of the failed CreateFileA.
std::string PortOpenHint(const std::string& port, int error) {
    const bool serial = IsSerialPortName(port);
    switch (error) {
        case ERROR_ACCESS_DENIED:  // a COM port that another program has open
        case ERROR_SHARING_VIOLATION:
        // Every instance of the pipe is taken, which calls for the same advice as an occupied COM
        // port.
        case ERROR_PIPE_BUSY:
            return port + " is held by another program: close that program and try again";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return serial ? port + " does not exist: check the cable, or run 'lumetra-cli ports'"
                          : "no emulator is serving " + port +
                                ": start it, or run "
                                "'lumetra-cli ports'";
        case ERROR_BAD_DEVICE:
            return port + " is not a serial port";
        case ERROR_INVALID_NAME:
            return port + " is not a valid port name";
        default:
            return port + ": " + SystemText(error);
    }
}

}  // namespace lumetra
