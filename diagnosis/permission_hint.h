// What to do about a serial port that the system would not let us open, judged from the node's
// owner, group and mode (POSIX systems).
#pragma once

#include <string>

namespace lumetra {

struct NodeAccess {
    unsigned OwnerId = 0, GroupId = 0;
    unsigned Mode = 0;  // the permission bits, as st_mode & 07777
    std::string Owner, Group;
};

// `userId`: whose access was refused; `joinedSinceLogin`: that user was given the node's group
// after logging in, so the process lacks it.
std::string PermissionHint(const std::string& path, const NodeAccess& node, unsigned userId,
                           bool joinedSinceLogin);

}  // namespace lumetra
