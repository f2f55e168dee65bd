#include <windows.h>

#include "diagnosis/port_hint.h"
#include "link/pipe_link.h"
#include "utils/system_text_win32.h"

namespace lumetra {

// The error is the Windows error code of the failed CreateFileA.
std::string PortOpenHeadline(const std::string& port, const OpenFailure& failure) {
    const std::string what = IsSerialPortName(port) ? port : "the emulator pipe " + port;
    switch (failure.Error) {
        case ERROR_ACCESS_DENIED:  // a COM port that another program has open
        case ERROR_SHARING_VIOLATION:
        case ERROR_PIPE_BUSY:
            return "cannot open " + what + ": another program holds it";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "cannot open " + what + ": " +
                   (IsSerialPortName(port) ? "there is no such port" : "no emulator offers it");
        case ERROR_BAD_DEVICE:
            return "cannot open " + what + ": it is not a serial port";
        case ERROR_INVALID_NAME:
            return "cannot open " + port + ": it is not a valid port name";
        default:
            return "cannot open " + what + ": " +
                   SystemErrorText(static_cast<DWORD>(failure.Error));
    }
}

std::string PortOpenHint(const std::string& port, const OpenFailure& failure, FrontEnd speaker) {
    const bool serial = IsSerialPortName(port);
    const int error = failure.Error;
    switch (error) {
        case ERROR_ACCESS_DENIED:  // a COM port that another program has open
        case ERROR_SHARING_VIOLATION:
        case ERROR_PIPE_BUSY:
            return port + " is held by another program: close that program and try again";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return serial
                       ? OrListThePorts(port + " does not exist: check the cable", speaker)
                       : OrListThePorts("no emulator is serving " + port + ": start it", speaker);
        case ERROR_BAD_DEVICE:
            return port + " is not a serial port";
        case ERROR_INVALID_NAME:
            return port + " is not a valid port name";
        default:
            return port + ": " + SystemErrorText(static_cast<DWORD>(error));
    }
}

}  // namespace lumetra
