#include "bench/process_figures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace lumetra::bench {

namespace {

long Entries(const fs::path& folder) {
    std::error_code ec;
    long count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

// The threads in `tasks` (a /proc/PID/task folder) but Qt's global pool's, which paints and
// converts large images: they come and go with the work and their own expiry.
long OwnThreads(const fs::path& tasks) {
    std::error_code ec;
    long count = 0;
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        // A thread that ended while it was listed has no name left to read.
        count += name.empty() || name == "Thread (pooled)" ? 0 : 1;
    }
    return count;
}

}  // namespace

Figures Read(const std::string& pid) {
    const fs::path proc = fs::path("/proc") / pid;
    Figures figures{Entries(proc / "fd") - (pid == "self" ? 1 : 0), OwnThreads(proc / "task"), 0};
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            figures.rssKiB = std::stol(line.substr(6));
        }
    }
    return figures;
}

bool Series::Report(long rssGrowthKiB) const {
    const auto settle = static_cast<std::size_t>(settle_);
    if (samples_.size() < settle + 2) {
        std::printf("%s: %zu samples, too few to judge\n", name_.c_str(), samples_.size());
        return true;
    }
    const Figures& settled = samples_[settle - 1];
    const std::size_t half = settle + (samples_.size() - settle) / 2;
    Figures most = settled, least = settled;
    long firstHalf = 0, secondHalf = 0;
    for (std::size_t i = settle - 1; i < samples_.size(); ++i) {
        const Figures& at = samples_[i];
        most = {std::max(most.fds, at.fds), std::max(most.threads, at.threads),
                std::max(most.rssKiB, at.rssKiB)};
        least = {std::min(least.fds, at.fds), std::min(least.threads, at.threads),
                 std::min(least.rssKiB, at.rssKiB)};
        long& highest = i < half ? firstHalf : secondHalf;
        highest = std::max(highest, at.rssKiB);
    }
    std::printf("%s:", name_.c_str());
    for (int quarter = 0; quarter <= 4; ++quarter) {
        const std::size_t i = settle - 1 + (samples_.size() - settle) * quarter / 4;
        std::printf(" after %zu: %ld fds, %ld threads, %ld KiB;", i + 1, samples_[i].fds,
                    samples_[i].threads, samples_[i].rssKiB);
    }
    std::printf(
        " since %d: fds %ld-%ld, threads %ld-%ld, resident %ld-%ld KiB; the second half's "
        "highest %+ld KiB over the first half's\n",
        settle_, least.fds, most.fds, least.threads, most.threads, least.rssKiB, most.rssKiB,
        secondHalf - firstHalf);
    const bool steady = least.fds == most.fds && least.threads == most.threads;
    return steady && secondHalf - firstHalf <= rssGrowthKiB;
}

}  // namespace lumetra::bench
