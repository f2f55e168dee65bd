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
#include "utils/translate.h"

namespace lumetra {

namespace {

std::string NodePath(const std::string& port) {
    return IsSerialPortName(port) ? SerialPortPath(port) : PipeDirectory() + "/" + port;
}

std::string NotASerialPort(const std::string& port) {
    return Tr("{port} is not a serial port", {{"port", port}});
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
        return Tr("permission denied on {path}", {{"path", path}});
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
        // TRANSLATORS: {holders} names the programs and their pids.
        return Tr("{port} is held by another program, {holders}: close it and try again",
                  {{"port", port}, {"holders", DescribeHolders(scan.Holders)}});
    }
    if (scan.Unseen > 0) {
        if (speaker != FrontEnd::CommandLine) {
            return Tr(
                "{port} is held by another program, one of another user's that you cannot "
                "see: close that program and try again",
                {{"port", port}});
        }
        return Tr(
            "{port} is held by another program, one of another user's that you cannot see "
            "({command} names it): close that program and try again",
            {{"port", port},
             {"command", ShellCommand({"sudo", "lumetra-cli", "doctor", "--port", port})}});
    }
    return Tr("{port} is held by another program: close that program and try again",
              {{"port", port}});
}

std::string PortOpenHeadline(const std::string& port, const OpenFailure& failure) {
    const bool serial = IsSerialPortName(port);
    const std::string what =
        serial ? SerialPortPath(port) : Tr("the emulator pipe {port}", {{"port", port}});
    const auto cannot = [&](const std::string& why) {
        // TRANSLATORS: {port} is a device or "the emulator pipe QZ07"; {why} says why.
        return Tr("cannot open {port}: {why}", {{"port", what}, {"why", why}});
    };
    switch (failure.Error) {
        case EACCES:
        case EPERM:
            return cannot(IsFileNotDevice(port) ? Tr("it is not a serial port")
                                                : Tr("permission denied"));
        case EBUSY:
            return cannot(Tr("another program holds it"));
        case ENOENT:
            return cannot(serial ? Tr("there is no such device") : Tr("no emulator offers it"));
        case ENOTTY:
            return cannot(Tr("it is not a serial port"));
        case ECONNREFUSED:
            return cannot(Tr("its emulator no longer serves it"));
        case EAGAIN:
            return cannot(Tr("it does not accept connections"));
        case EINVAL:
            return Tr("cannot open {port}: it is not a valid port name", {{"port", port}});
        default:
            return cannot(ErrnoText(failure.Error));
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
                       ? OrListThePorts(
                             Tr("{port} does not exist: check the cable", {{"port", port}}),
                             speaker)
                       : OrListThePorts(
                             Tr("no emulator offers {port}: start the emulator", {{"port", port}}),
                             speaker);
        case ENOTTY:
            return NotASerialPort(port);
        case ECONNREFUSED:
            return Tr("no emulator is serving {port} any more: start it again", {{"port", port}});
        case EAGAIN:  // its queue of connections stayed full
            return Tr(
                "the emulator {port} does not accept connections: it hangs, or waits for a "
                "host it has not taken: restart it",
                {{"port", port}});
        case EINVAL:
            return Tr("{port} is not a valid port name", {{"port", port}});
        default:
            return port + ": " + ErrnoText(failure.Error);
    }
}

}  // namespace lumetra
