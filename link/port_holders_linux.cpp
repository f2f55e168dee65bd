/*
 * Walks the numbered folders of /proc and stats the entries of each other process's fd folder
 * until one is the wanted character device. Matches are collected with their program names and
 * sorted, and DescribeHolders turns such a list into text. A process that exits during the walk is
 * passed over, or listed as "?" if only its name is gone.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "link/port_holders.h"

namespace lumetra {

namespace {

using Folder = std::unique_ptr<DIR, int (*)(DIR*)>;

Folder OpenFolder(const std::string& path) {
    return {::opendir(path.c_str()), ::closedir};
}

// A process's folder: its name is its number.
bool IsProcessNumber(const char* name) {
    // all_of is true for an empty range, so the empty name is ruled out first.
    return *name != '\0' && std::all_of(name, name + std::char_traits<char>::length(name),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

bool HoldsDevice(const std::string& fdFolder, dev_t device) {
    const Folder fds = OpenFolder(fdFolder);
    if (!fds) {
        return false;  // gone, or another user's
    }
    // readdir on a stream of this thread's own is safe beside other threads' streams.
    while (const dirent* entry = ::readdir(fds.get())) {
        struct stat node {};
        // stat follows the fd link to the node behind it, where lstat would see only the link.
        // Comparing device numbers instead of paths finds the port under whatever name it was
        // opened.
        if (entry->d_name[0] != '.' &&
            ::stat((fdFolder + "/" + entry->d_name).c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
            node.st_rdev == device) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<PortHolder> PortHolders(dev_t device, const std::string& proc) {
    std::vector<PortHolder> holders;
    const Folder processes = OpenFolder(proc);
    if (!processes) {
        return holders;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!IsProcessNumber(entry->d_name)) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(entry->d_name));
        const std::string folder = proc + "/" + entry->d_name;
        // The serial link asks while it has the port open itself, so counting this process would
        // make every port look taken.
        if (pid == self || !HoldsDevice(folder + "/fd", device)) {
            continue;
        }
        std::string program;
        std::getline(std::ifstream(folder + "/comm"), program);
        holders.push_back({pid, program.empty() ? "?" : program});
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.Pid < b.Pid; });
    return holders;
}

std::string DescribeHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        text += (text.empty() ? "" : ", ") + holder.Program + " (pid " +
                std::to_string(holder.Pid) + ")";
    }
    return text;
}

}  // namespace lumetra
