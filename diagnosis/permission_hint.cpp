#include "diagnosis/permission_hint.h"

#include <cstdio>

#include "utils/shell_quote.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

constexpr unsigned GroupReadWrite = 0060;
constexpr unsigned OwnerReadWrite = 0600;

}  // namespace

std::string PermissionHint(const std::string& path, const NodeAccess& node, unsigned userId,
                           GroupMembership group, FrontEnd speaker) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", node.Mode & 07777u);
    const std::string facts = Tr(" (owner {owner}, group {group}, mode {mode})",
                                 {{"owner", node.Owner}, {"group", node.Group}, {"mode", mode}});
    // A group opens the port only with both read and write; root's group is no group to join.
    if ((node.Mode & GroupReadWrite) == GroupReadWrite && node.GroupId != 0) {
        // The mode lets the group in and the process has it: what refuses the port is no file
        // permission, but a policy around the program.
        if (group == GroupMembership::Member) {
            return Tr(
                "permission denied on {path}{facts} although you are in the group "
                "'{group}': something around {program} refuses the port (a service's "
                "device policy, a container, a security module): allow the port there",
                {{"path", path},
                 {"facts", facts},
                 {"group", node.Group},
                 {"program", ProgramOf(speaker)}});
        }
        if (group == GroupMembership::JoinedSinceLogin) {
            return Tr(
                "permission denied on {path}{facts}: you were added to the group "
                "'{group}' after you logged in: log out and in again (or run {command})",
                {{"path", path},
                 {"facts", facts},
                 {"group", node.Group},
                 {"command", ShellCommand({"newgrp", node.Group})}});
        }
        // $USER stays for the shell to fill in.
        return Tr(
            "permission denied on {path}{facts}: join the group '{group}' ({command} "
            "$USER), then log in again",
            {{"path", path},
             {"facts", facts},
             {"group", node.Group},
             {"command", ShellCommand({"sudo", "usermod", "-aG", node.Group})}});
    }
    if (node.OwnerId == userId) {
        return Tr(
            "permission denied on {path}{facts}: give yourself read and write access "
            "({command})",
            {{"path", path}, {"facts", facts}, {"command", ShellCommand({"chmod", "u+rw", path})}});
    }
    if (node.OwnerId == 0) {
        // udev gives groups to the devices it manages; a pseudo-terminal is its program's.
        if (node.PseudoTerminal) {
            return Tr(
                "only root can open {path}{facts}: run {program} as root, or start the "
                "program that serves the pseudo-terminal as yourself",
                {{"path", path}, {"facts", facts}, {"program", ProgramOf(speaker)}});
        }
        return Tr(
            "only root can open {path}{facts}: run {program} as root, or have a udev rule "
            "give the port a group",
            {{"path", path}, {"facts", facts}, {"program", ProgramOf(speaker)}});
    }
    const std::string whom = (node.Mode & OwnerReadWrite) == OwnerReadWrite
                                 ? Tr("only {owner} and root can open it", {{"owner", node.Owner}})
                                 : Tr("only root can open it");
    return Tr("{path} belongs to {owner}{facts}: {whom}",
              {{"path", path}, {"owner", node.Owner}, {"facts", facts}, {"whom", whom}});
}

}  // namespace lumetra
