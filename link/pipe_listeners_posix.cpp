#include "link/pipe_listeners_posix.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace lumetra {

namespace {

// A listening socket (__SO_ACCEPTCON) in the flags column of /proc/net/unix.
constexpr unsigned long Listening = 0x10000;

}  // namespace

PipeListeners::PipeListeners(const std::string& directory) : directory_(directory) {
    std::ifstream table("/proc/net/unix");
    known_ = static_cast<bool>(table);
    const std::string prefix = directory + "/";
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        // Num RefCount Protocol Flags Type St Inode Path: the path is the rest of the line, and
        // most sockets are elsewhere or have none.
        if (line.find(prefix) == std::string::npos) {
            continue;
        }
        unsigned long flags = 0;
        int path = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %lx %*s %*s %*s %n", &flags, &path) != 1 ||
            (flags & Listening) == 0 || line.compare(path, prefix.size(), prefix) != 0) {
            continue;
        }
        struct stat info {};
        if (::lstat(line.c_str() + path, &info) == 0 && S_ISSOCK(info.st_mode)) {
            listening_.insert({info.st_dev, info.st_ino});
        }
    }
}

bool PipeListeners::Serves(const std::string& name) const {
    if (!known_) {
        return true;
    }
    struct stat info {};
    return ::lstat((directory_ + "/" + name).c_str(), &info) == 0 &&
           listening_.count({info.st_dev, info.st_ino}) > 0;
}

}  // namespace lumetra
