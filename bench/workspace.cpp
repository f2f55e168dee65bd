#include "bench/workspace.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <ctime>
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

std::string MeasuredAt() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
    return date;
}

double ProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace lumetra::bench
