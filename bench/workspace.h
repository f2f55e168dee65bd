// What every benchmark run needs around it: a private folder, the machine's load, the time it was
// measured and the processor it took.
#pragma once

#include <filesystem>
#include <string>

namespace lumetra::bench {

// A folder of its own in /tmp for one run (pipes, settings, the simulators' files); it goes,
// with everything in it, when the run ends.
class Workspace {
  public:
    // `name`: what the folder is for, in its name (lumetra-NAME-XXXXXX).
    explicit Workspace(const std::string& name);
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();

    const std::filesystem::path& Root() const { return root_; }

  private:
    std::filesystem::path root_;
};

// The load averages of the last 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverage();

// Now, as a results file dates its figures: "2027-01-04 19:50 UTC".
std::string MeasuredAt();

// The processor time this process has taken so far, user and system, in seconds.
double ProcessorSeconds();

}  // namespace lumetra::bench
