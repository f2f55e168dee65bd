// What every benchmark run needs around it: a private folder, and the machine's load.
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

}  // namespace lumetra::bench
