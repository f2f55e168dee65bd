#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "link/com_ports.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/pipe_listeners_posix.h"
#include "utils/utils.h"

namespace lumetra {

std::string PipeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path counts; unset, empty or relative falls back to the folder under /tmp.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/lumetra-pipe";
    }
    return "/tmp/lumetra-pipe-" + std::to_string(::getuid());
}

bool PipeDirectoryIsOurs(const std::string& directory) {
    struct stat info {};
    // lstat does not follow a link, so a link fails S_ISDIR. Mode 0755 passes, 0775 fails on the
    // group's write bit.
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

TStringList TIOObject::GetPortList() {
    TStringList list;
    GetComPortList(list, true);
    const std::string directory = PipeDirectory();
    if (!PipeDirectoryIsOurs(directory)) {
        return list;
    }
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr) {
        return list;
    }
    // A socket left behind by an emulator that was killed is no pipe any more.
    const PipeListeners listeners(directory);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (entry->d_type != DT_SOCK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        struct stat info {};
        // Some file systems report no entry type, so lstat decides.
        if (entry->d_type == DT_UNKNOWN &&
            (::lstat((directory + "/" + name).c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))) {
            continue;
        }
        if (IsEmulatorPipeName(name) && listeners.Serves(name)) {
            list.push_back(name);
        }
    }
    ::closedir(folder);
    return list;
}

bool PipeIsServed(const std::string& name) {
    struct stat pipe {};
    if (::lstat((PipeDirectory() + "/" + name).c_str(), &pipe) != 0 || !S_ISSOCK(pipe.st_mode)) {
        return false;
    }
    return PipeListeners(PipeDirectory()).Serves(name);
}

}  // namespace lumetra
