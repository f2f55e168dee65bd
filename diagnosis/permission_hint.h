// What to do about a serial port that the system would not let us open, judged from the node's
// owner, group and mode (POSIX systems).
#pragma once

#include <string>

#include "diagnosis/user_groups.h"

namespace lumetra {

struct NodeAccess {
    unsigned OwnerId = 0, GroupId = 0;
    unsigned Mode = 0;  // the permission bits, as st_mode & 07777
    std::string Owner, Group;
};

// `userId`: whose access was refused; `group`: whether the refused process has the node's group,
// or its user was given it after logging in.
std::string PermissionHint(const std::string& path, const NodeAccess& node, unsigned userId,
                           GroupMembership group);

}  // namespace lumetra
