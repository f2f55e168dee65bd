#include <dirent.h>
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>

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

// The number of the pseudo-terminal whose slave `device` is; nothing for any other device.
std::optional<unsigned> PtyIndex(dev_t device) {
    if (::major(device) != UNIX98_PTY_SLAVE_MAJOR) {
        return std::nullopt;
    }
    return ::minor(device);
}

// The multiplexer every pty master is opened through (/dev/ptmx, /dev/pts/ptmx).
bool IsPtyMaster(const struct stat& node) {
    return S_ISCHR(node.st_mode) && ::major(node.st_rdev) == TTYAUX_MAJOR &&
           ::minor(node.st_rdev) == 2;
}

// The pty a master descriptor leads to, as its fdinfo says ("tty-index:\t3").
std::optional<unsigned> MasterIndex(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("tty-index:")) {
            try {
                return static_cast<unsigned>(std::stoul(line.substr(10)));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

enum class Holding { Nothing, Device, FarEnd, Unseen };

Holding HoldingOf(const std::string& process, dev_t device) {
    const Folder fds = OpenFolder(process + "/fd");
    if (!fds) {
        return errno == EACCES ? Holding::Unseen : Holding::Nothing;  // another user's, or gone
    }
    const std::optional<unsigned> pty = PtyIndex(device);
    bool holds = false;
    // readdir on a stream of this thread's own is safe beside other threads' streams.
    while (const dirent* entry = ::readdir(fds.get())) {
        struct stat node {};
        if (entry->d_name[0] == '.' ||
            ::stat((process + "/fd/" + entry->d_name).c_str(), &node) != 0) {
            continue;
        }
        if (pty && IsPtyMaster(node) && MasterIndex(process + "/fdinfo/" + entry->d_name) == *pty) {
            return Holding::FarEnd;
        }
        holds = holds || (S_ISCHR(node.st_mode) && node.st_rdev == device);
    }
    return holds ? Holding::Device : Holding::Nothing;
}

}  // namespace

HolderScan FindPortHolders(dev_t device, const std::string& proc) {
    HolderScan scan;
    const Folder processes = OpenFolder(proc);
    if (!processes) {
        return scan;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!IsProcessNumber(entry->d_name)) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(entry->d_name));
        const std::string folder = proc + "/" + entry->d_name;
        if (pid == self) {
            continue;
        }
        const Holding holding = HoldingOf(folder, device);
        if (holding == Holding::Unseen) {
            ++scan.Unseen;
        } else if (holding == Holding::Device) {
            std::string program;
            std::getline(std::ifstream(folder + "/comm"), program);
            scan.Holders.push_back({pid, program.empty() ? "?" : program});
        }
    }
    std::sort(scan.Holders.begin(), scan.Holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.Pid < b.Pid; });
    return scan;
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
