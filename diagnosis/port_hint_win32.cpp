#include <windows.h>

#include "diagnosis/port_hint.h"
#include "link/pipe_link.h"
#include "utils/system_text_win32.h"
#include "utils/translate.h"

namespace lumetra {

// The error is the Windows error code of the failed CreateFileA.
std::string PortOpenHint(const std::string& port, const OpenFailure& failure) {
    const bool serial = IsSerialPortName(port);
    const int error = failure.Error;
    switch (error) {
        case ERROR_ACCESS_DENIED:  // a COM port that another program has open
        case ERROR_SHARING_VIOLATION:
        case ERROR_PIPE_BUSY:
            return Tr("{port} is held by another program: close that program and try again",
                      {{"port", port}});
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return serial ? Tr("{port} does not exist: check the cable, or run 'lumetra-cli "
                               "ports'",
                               {{"port", port}})
                          : Tr("no emulator is serving {port}: start it, or run 'lumetra-cli "
                               "ports'",
                               {{"port", port}});
        case ERROR_BAD_DEVICE:
            return Tr("{port} is not a serial port", {{"port", port}});
        case ERROR_INVALID_NAME:
            return Tr("{port} is not a valid port name", {{"port", port}});
        default:
            return port + ": " + SystemErrorText(static_cast<DWORD>(error));
    }
}

}  // namespace lumetra
