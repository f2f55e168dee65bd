// What to do about a serial port that the system would not let us open, judged from the node's
// owner, group and mode (POSIX systems).
#pragma once

#include <string>

#include "diagnosis/flash_facts.h"
#include "diagnosis/user_groups.h"

namespace lumetra {

struct NodeAccess {
    unsigned OwnerId = 0, GroupId = 0;
    unsigned Mode = 0;  // the permission bits, as st_mode & 07777
    std::string Owner, Group;
    // A pseudo-terminal: its program made it and owns it, no udev rule ever sees it.
    bool PseudoTerminal = false;
};

// `userId`: whose access was refused; `group`: whether the refused process has the node's group,
// or its user was given it after logging in; `speaker`: the front end that was refused.
std::string PermissionHint(const std::string& path, const NodeAccess& node, unsigned userId,
                           GroupMembership group, FrontEnd speaker);

}  // namespace lumetra
