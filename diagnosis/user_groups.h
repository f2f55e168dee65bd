// The names of users and groups, and whether this process has a group its user was given: a
// user added to a group gets it at the next login only (POSIX systems).
#pragma once

#include <string>

namespace lumetra {

// The name of the user or group with that number; the number itself when there is none.
std::string OwnerName(unsigned userId);
std::string GroupName(unsigned groupId);

// Whether this process has the group, and if not, whether its user was given it after logging in:
// one of the group's members in the group file (or the primary group) whose process lacks it.
enum class GroupMembership { Outside, JoinedSinceLogin, Member };
GroupMembership MembershipOf(unsigned groupId);

}  // namespace lumetra
