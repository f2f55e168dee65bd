/*
 * Turns the errno of a failed open into a sentence that tells the user what to do. Most codes map
 * straight to a text. A refused permission takes a longer path: the node's owner, group and mode
 * are looked up and handed to PermissionHint with the current user.
 */
#include "cli/port_hint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/permission_hint.h"
#include "link/pipe_link.h"

namespace lumetra {

namespace {

std::string OwnerName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    // An ID without an account entry, as can happen in a container, is shown as its number.
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string NodePath(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return PipeDirectory() + "/" + port;
    }
    // Serial names come bare or as a full path: ttyUSB0 becomes /dev/ttyUSB0, which itself stays
    // as it is.
    return port.front() == '/' ? port : "/dev/" + port;
}

std::string PermissionDenied(const std::string& port) {
    const std::string path = NodePath(port);
    struct stat info {};
    // stat needs search permission on the directories but none on the node, so it can work where
    // the open was refused.
    if (::stat(path.c_str(), &info) != 0) {
        return "permission denied on " + path;
    }
    // The mask drops the file type and keeps the permission bits: 020660, a character device,
    // becomes 0660.
    const NodeAccess node{info.st_uid, info.st_gid, info.st_mode & 07777u, OwnerName(info.st_uid),
                          GroupName(info.st_gid)};
    return PermissionHint(path, node, ::geteuid());
}

}  // namespace

std::string PortOpenHint(const std::string& port, int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return PermissionDenied(port);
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
