/*
 * Makes a uniquely named folder that lives as long as its object, and reads the machine's load.
 */
#include "bench/workspace.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace lumetra::bench {

Workspace::Workspace(const std::string& name) {
    const std::string pattern = "/tmp/lumetra-" + name + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated buffer.
    path.push_back('\0');
    if (::mkdtemp(path.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder in /tmp");
    }
    root_ = path.data();
}

Workspace::~Workspace() {
    // With an error code, remove_all reports a failed removal without throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace lumetra::bench
