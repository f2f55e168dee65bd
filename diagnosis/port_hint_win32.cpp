#include <windows.h>

#include "diagnosis/port_hint.h"
#include "link/pipe_link.h"
#include "utils/system_text_win32.h"
#include "utils/translate.h"

namespace lumetra {

// The error is the Windows error code of the failed CreateFileA.
std::string PortOpenHeadline(const std::string& port, const OpenFailure& failure) {
    const bool serial = IsSerialPortName(port);
    const std::string what = serial ? port : Tr("the emulator pipe {port}", {{"port", port}});
    const auto cannot = [&](const std::string& why) {
        return Tr("cannot open {port}: {why}", {{"port", what}, {"why", why}});
    };
    switch (failure.Error) {
        case ERROR_ACCESS_DENIED:  // a COM port that another program has open
        case ERROR_SHARING_VIOLATION:
        case ERROR_PIPE_BUSY:
            return cannot(Tr("another program holds it"));
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return cannot(serial ? Tr("there is no such port") : Tr("no emulator offers it"));
        case ERROR_BAD_DEVICE:
            return cannot(Tr("it is not a serial port"));
        case ERROR_INVALID_NAME:
            return Tr("cannot open {port}: it is not a valid port name", {{"port", port}});
        default:
            return cannot(SystemErrorText(static_cast<DWORD>(failure.Error)));
    }
}

std::string PortOpenHint(const std::string& port, const OpenFailure& failure, FrontEnd speaker) {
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
            return serial ? OrListThePorts(
                                Tr("{port} does not exist: check the cable", {{"port", port}}),
                                speaker)
                          : OrListThePorts(
                                Tr("no emulator is serving {port}: start it", {{"port", port}}),
                                speaker);
        case ERROR_BAD_DEVICE:
            return Tr("{port} is not a serial port", {{"port", port}});
        case ERROR_INVALID_NAME:
            return Tr("{port} is not a valid port name", {{"port", port}});
        default:
            return port + ": " + SystemErrorText(static_cast<DWORD>(error));
    }
}

}  // namespace lumetra
