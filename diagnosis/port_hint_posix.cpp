#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "diagnosis/permission_hint.h"
#include "diagnosis/port_hint.h"
#include "diagnosis/user_groups.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/port_holders.h"
#include "link/serial_node.h"
#include "utils/errno_text.h"
#include "utils/shell_quote.h"

namespace lumetra {

namespace {

std::string NodePath(const std::string& port) {
    return IsSerialPortName(port) ? SerialPortPath(port) : PipeDirectory() + "/" + port;
}

std::string NotASerialPort(const std::string& port) {
    return port + " is not a serial port";
}

// Linux gives the pseudo-terminals that programs open (/dev/pts/N) the majors 136 to 143.
bool IsPseudoTerminal(const struct stat& info) {
    return S_ISCHR(info.st_mode) && ::major(info.st_rdev) >= 136 && ::major(info.st_rdev) <= 143;
}

// A serial port's name that leads to something other than a device (a file, a folder).
bool IsFileNotDevice(const std::string& port) {
    struct stat info {};
    return IsSerialPortName(port) && ::stat(SerialPortPath(port).c_str(), &info) == 0 &&
           !S_ISCHR(info.st_mode);
}

}  // namespace

std::string PermissionAdvice(const std::string& port, FrontEnd speaker) {
    const std::string path = NodePath(port);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "permission denied on " + path;
    }
    // A file that is no device: no right to it would make it a port.
    if (IsFileNotDevice(port)) {
        return NotASerialPort(port);
    }
    const NodeAccess node{info.st_uid,
                          info.st_gid,
                          info.st_mode & 07777u,
                          OwnerName(info.st_uid),
                          GroupName(info.st_gid),
                          IsPseudoTerminal(info)};
    return PermissionHint(path, node, ::geteuid(), MembershipOf(info.st_gid), speaker);
}

std::string HoldersAdvice(const std::string& port, const HolderScan& scan, FrontEnd speaker) {
    if (!scan.Holders.empty()) {
        return port + " is held by another program, " + DescribeHolders(scan.Holders) +
               ": close it and try again";
    }
    if (scan.Unseen > 0) {
        const std::string naming =
            speaker == FrontEnd::CommandLine
                ? " (" + ShellCommand({"sudo", "lumetra-cli", "doctor", "--port", port}) +
                      " names it)"
                : "";
        return port + " is held by another program, one of another user's that you cannot see" +
               naming + ": close that program and try again";
    }
    return port + " is held by another program: close that program and try again";
}

std::string PortOpenHeadline(const std::string& port, const OpenFailure& failure) {
    const bool serial = IsSerialPortName(port);
    const std::string what = serial ? SerialPortPath(port) : "the emulator pipe " + port;
    switch (failure.Error) {
        case EACCES:
        case EPERM:
            return "cannot open " + what + ": " +
                   (IsFileNotDevice(port) ? "it is not a serial port" : "permission denied");
        case EBUSY:
            return "cannot open " + what + ": another program holds it";
        case ENOENT:
            return "cannot open " + what + ": " +
                   (serial ? "there is no such device" : "no emulator offers it");
        case ENOTTY:
            return "cannot open " + what + ": it is not a serial port";
        case ECONNREFUSED:
            return "cannot open " + what + ": its emulator no longer serves it";
        case EINVAL:
            return "cannot open " + port + ": it is not a valid port name";
        default:
            return "cannot open " + what + ": " + ErrnoText(failure.Error);
    }
}

std::string PortOpenHint(const std::string& port, const OpenFailure& failure, FrontEnd speaker) {
    switch (failure.Error) {
        case EACCES:
        case EPERM:
            return PermissionAdvice(port, speaker);
        case EBUSY:
            return HoldersAdvice(port, failure.Holders, speaker);
        case ENOENT:
            return IsSerialPortName(port)
                       ? OrListThePorts(port + " does not exist: check the cable", speaker)
                       : OrListThePorts("no emulator offers " + port + ": start the emulator",
                                        speaker);
        case ENOTTY:
            return NotASerialPort(port);
        case ECONNREFUSED:
            return "no emulator is serving " + port + " any more: start it again";
        case EINVAL:
            return port + " is not a valid port name";
        default:
            return port + ": " + ErrnoText(failure.Error);
    }
}

}  // namespace lumetra
