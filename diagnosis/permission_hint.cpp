#include "diagnosis/permission_hint.h"

#include <cstdio>

#include "utils/shell_quote.h"

namespace lumetra {

namespace {

constexpr unsigned GroupReadWrite = 0060;
constexpr unsigned OwnerReadWrite = 0600;

}  // namespace

std::string PermissionHint(const std::string& path, const NodeAccess& node, unsigned userId,
                           GroupMembership group) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", node.Mode & 07777u);
    const std::string facts =
        " (owner " + node.Owner + ", group " + node.Group + ", mode " + mode + ")";
    // A group opens the port only with both read and write; root's group is no group to join.
    if ((node.Mode & GroupReadWrite) == GroupReadWrite && node.GroupId != 0) {
        // The mode lets the group in and the process has it: what refuses the port is no file
        // permission, but a policy around the program.
        if (group == GroupMembership::Member) {
            return "permission denied on " + path + facts + " although you are in the group '" +
                   node.Group +
                   "': something around lumetra-cli refuses the port (a service's device "
                   "policy, a container, a security module): allow the port there";
        }
        if (group == GroupMembership::JoinedSinceLogin) {
            return "permission denied on " + path + facts + ": you were added to the group '" +
                   node.Group + "' after you logged in: log out and in again (or run " +
                   ShellCommand({"newgrp", node.Group}) + ")";
        }
        // $USER stays for the shell to fill in.
        return "permission denied on " + path + facts + ": join the group '" + node.Group + "' (" +
               ShellCommand({"sudo", "usermod", "-aG", node.Group}) + " $USER), then log in again";
    }
    if (node.OwnerId == userId) {
        return "permission denied on " + path + facts + ": give yourself read and write access (" +
               ShellCommand({"chmod", "u+rw", path}) + ")";
    }
    if (node.OwnerId == 0) {
        return "only root can open " + path + facts +
               ": run lumetra-cli as root, or have a udev rule give the port a group";
    }
    const std::string whom = (node.Mode & OwnerReadWrite) == OwnerReadWrite
                                 ? "only " + node.Owner + " and root can open it"
                                 : "only root can open it";
    return path + " belongs to " + node.Owner + facts + ": " + whom;
}

}  // namespace lumetra
