// What a long-lived process holds, read from /proc: its open descriptors, threads and resident
// memory at one moment, and a series of them over a run that says whether they stayed flat.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumetra::bench {

// What a process holds at one moment.
struct Figures {
    long fds = 0, threads = 0, rssKiB = 0;
};

// The figures of `pid` ("self" for this process). The directory listing of /proc/self/fd holds
// the listing's own descriptor while it runs; it is left out, as are the threads of Qt's global
// pool, which come and go with the work.
Figures Read(const std::string& pid);

// The figures of one process over a run: after each step of it (a download, a round).
class Series {
  public:
    Series(std::string name, int settle) : name_(std::move(name)), settle_(settle) {}
    void Add(const Figures& figures) { samples_.push_back(figures); }
    const std::vector<Figures>& Samples() const { return samples_; }

    // Prints the figures after the settling samples, at each quarter of the rest and at the
    // extremes since. False when the descriptors or threads changed after settling, or when the
    // resident memory of the second half of the rest went higher than the first half's by more
    // than the bound: a heap grows in steps, as the allocator takes pages it keeps and reuses,
    // and levels off, where a leak goes on growing into the second half.
    bool Report(long rssGrowthKiB) const;

  private:
    std::string name_;
    int settle_;
    std::vector<Figures> samples_;
};

}  // namespace lumetra::bench
