// Several downloads of one image at once, one thread and one link per port. A device that
// fails never stops the others. `flash` with several ports starts them all and waits; `watch`
// starts each port as it comes and collects the ends as they come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/live_lines.h"
#include "cli/terminal_observer.h"
#include "cli/verdict.h"
#include "protocol/download.h"

namespace lumetra {

// How one device's download ended.
struct DeviceEnd {
    std::string Port;
    Verdict Result;
    double Seconds = 0;
    std::string Message;  // the download's own error message; empty on success
    std::string Json;     // --json's last object for it, with the port
};

struct FleetSettings {
    TerminalObserver::Progress Progress = TerminalObserver::Progress::Lines;
    std::string ImagePath;
    std::shared_ptr<const std::string> Image;  // read once, shared by every download
    bool Json = false, Quiet = false;
};

class Fleet {
  public:
    Fleet(FleetSettings settings, LiveLines& lines);
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;
    // Waits for every download still running.
    ~Fleet();

    // Starts a download to `port` on a thread of its own; `port` is not Running.
    void Start(const std::string& port);
    bool Running(const std::string& port) const;
    std::size_t RunningCount() const;
    // The downloads that ended since the last call, in the order they ended, their threads
    // joined; waits up to `wait` for one when none has.
    std::vector<DeviceEnd> TakeEnded(std::chrono::milliseconds wait);
    // Waits for every download still running; then the ends not taken yet.
    std::vector<DeviceEnd> Finish();

  private:
    DeviceEnd Download(const std::string& port);

    const FleetSettings settings_;
    LiveLines& lines_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, std::thread> threads_;  // by port, until their end is taken
    std::vector<std::string> finished_;           // ports whose thread has ended
    std::vector<DeviceEnd> ends_;                 // not taken yet
};

}  // namespace lumetra
