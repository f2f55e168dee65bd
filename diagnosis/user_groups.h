// The names of users and groups, and whether this process has a group its user was given: a
// user added to a group gets it at the next login only (POSIX systems).
#pragma once

#include <string>

namespace lumetra {

// The name of the user or group with that number; the number itself when there is none.
std::string OwnerName(unsigned userId);
std::string GroupName(unsigned groupId);

// This process's user is one of the group's members in the group file (or has it as the
// primary group), yet the process lacks the group: the user was added after logging in.
bool JoinedSinceLogin(unsigned groupId);

}  // namespace lumetra
