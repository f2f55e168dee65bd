#include "cli/port_hint.h"

#include <cerrno>
#include <cstring>

#include "link/pipe_link.h"

namespace lumetra {

std::string PortOpenHint(const std::string& port, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied on " + port +
                   ": join the 'dialout' group (sudo usermod -aG dialout $USER), then log in "
                   "again";
        case EBUSY:
            return port + " is held by another program: close that program and try again";
        case ENOENT:
            return IsSerialPortName(port)
                       ? port + " does not exist: check the cable, or run 'lumetra-cli ports'"
                       : "no emulator offers " + port +
                             ": start the emulator, or run 'lumetra-cli ports'";
        case ENOTTY:
            return port + " is not a serial port";
        case ECONNREFUSED:
            return "no emulator is serving " + port + " any more: start it again";
        case EINVAL:
            return port + " is not a valid port name";
        default:
            return port + ": " + std::strerror(error);
    }
}

}  // namespace lumetra
