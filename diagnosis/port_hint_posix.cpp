#include "diagnosis/port_hint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "diagnosis/permission_hint.h"
#include "diagnosis/user_groups.h"
#include "link/pipe_link.h"
#include "link/port_holders.h"
#include "utils/errno_text.h"

namespace lumetra {

namespace {

std::string NodePath(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return PipeDirectory() + "/" + port;
    }
    return port.front() == '/' ? port : "/dev/" + port;
}

std::string PermissionDenied(const std::string& port) {
    const std::string path = NodePath(port);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "permission denied on " + path;
    }
    const NodeAccess node{info.st_uid, info.st_gid, info.st_mode & 07777u, OwnerName(info.st_uid),
                          GroupName(info.st_gid)};
    return PermissionHint(path, node, ::geteuid(), JoinedSinceLogin(info.st_gid));
}

// The programs that hold the port, where the system names them.
std::string HeldPort(const std::string& port) {
    struct stat info {};
    const std::vector<PortHolder> holders =
        ::stat(NodePath(port).c_str(), &info) == 0 && S_ISCHR(info.st_mode)
            ? PortHolders(info.st_rdev)
            : std::vector<PortHolder>{};
    if (holders.empty()) {
        return port + " is held by another program: close that program and try again";
    }
    return port + " is held by another program, " + DescribeHolders(holders) +
           ": close it and try again";
}

}  // namespace

std::string PortOpenHint(const std::string& port, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return PermissionDenied(port);
        case EBUSY:
            return HeldPort(port);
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
            return port + ": " + ErrnoText(error);
    }
}

}  // namespace lumetra
