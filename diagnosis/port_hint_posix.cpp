#include "diagnosis/port_hint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "diagnosis/permission_hint.h"
#include "diagnosis/user_groups.h"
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

}  // namespace

std::string PermissionAdvice(const std::string& port) {
    const std::string path = NodePath(port);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return Tr("permission denied on {path}", {{"path", path}});
    }
    // A file that is no device: no right to it would make it a port.
    if (IsSerialPortName(port) && !S_ISCHR(info.st_mode)) {
        return NotASerialPort(port);
    }
    const NodeAccess node{info.st_uid, info.st_gid, info.st_mode & 07777u, OwnerName(info.st_uid),
                          GroupName(info.st_gid)};
    return PermissionHint(path, node, ::geteuid(), MembershipOf(info.st_gid));
}

std::string HoldersAdvice(const std::string& port, const HolderScan& scan) {
    if (!scan.Holders.empty()) {
        // TRANSLATORS: {holders} names the programs and their pids.
        return Tr("{port} is held by another program, {holders}: close it and try again",
                  {{"port", port}, {"holders", DescribeHolders(scan.Holders)}});
    }
    if (scan.Unseen > 0) {
        return Tr(
            "{port} is held by another program, one of another user's that you cannot see "
            "({command} names it): close that program and try again",
            {{"port", port},
             {"command", ShellCommand({"sudo", "lumetra-cli", "doctor", "--port", port})}});
    }
    return Tr("{port} is held by another program: close that program and try again",
              {{"port", port}});
}

std::string PortOpenHint(const std::string& port, const OpenFailure& failure) {
    switch (failure.Error) {
        case EACCES:
        case EPERM:
            return PermissionAdvice(port);
        case EBUSY:
            return HoldersAdvice(port, failure.Holders);
        case ENOENT:
            return IsSerialPortName(port)
                       ? Tr("{port} does not exist: check the cable, or run 'lumetra-cli ports'",
                            {{"port", port}})
                       : Tr("no emulator offers {port}: start the emulator, or run 'lumetra-cli "
                            "ports'",
                            {{"port", port}});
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
