// Several downloads of one image at once, one thread and one link per port. A device that
// fails never stops the others. `flash` with several ports starts them all and waits; `watch`
// starts each port as it comes and collects the ends as they come.
//
// Threads: a Fleet is driven from one thread (the command's); its downloads run on threads of
// their own and meet only in the fleet's lock, the live lines' lock and each device's
// observer. No thread is joined while the fleet's lock is held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/fleet/live_lines.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/progress_mode.h"
#include "diagnosis/diagnosis.h"
#include "protocol/download.h"

namespace lumetra {

// How one device's download ended.
struct DeviceEnd {
    std::string Port;
    Diagnosis Result;
    double Seconds = 0;
    std::string Message;  // the download's own error message; empty on success
    std::string Json;     // --json's last object for it, with the port
    // The flash was partly written: the calculator must be reset into its boot monitor before
    // it can take an image again.
    bool FlashTouched = false;
    std::string Identity;  // the port's VID:PID[:SERIAL] when it had one at the start
};

struct FleetSettings {
    ProgressMode Progress = ProgressMode::Lines;
    std::string ImagePath;
    std::shared_ptr<const std::string> Image;  // read once, shared by every download
    std::string ImageSha256;                   // its fingerprint, in every end object
    bool Json = false, Quiet = false;
    // How each download opens its port, and where it learns of interrupts: the system's, unless
    // a test brings its own devices.
    LinkFactory OpenLink = TIOObject::CreateLink;
    Interrupts (*Pending)() = PendingInterrupts;
};

class Fleet {
  public:
    explicit Fleet(FleetSettings settings);
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;
    // Waits for every download still running, then wipes the live lines.
    ~Fleet();

    // Starts a download to `port` on a thread of its own. False, and nothing started, while
    // the port's last download is still running.
    bool Start(const std::string& port);
    std::size_t RunningCount() const;
    // The downloads that ended since the last call, in the order they ended, their threads
    // joined; waits up to `wait` for one when none has.
    std::vector<DeviceEnd> TakeEnded(std::chrono::milliseconds wait);
    // Waits for every download still running; then the ends not taken yet.
    std::vector<DeviceEnd> Finish();
    // A line above the live lines.
    void Print(const std::string& line);

  private:
    DeviceEnd Download(const std::string& port);
    // Download, or the end of one that failed in the command line itself.
    DeviceEnd Run(const std::string& port);

    const FleetSettings settings_;
    LiveLines lines_;  // before the threads: it outlives every download
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, std::thread> threads_;  // by port, until their end is taken
    std::vector<std::string> finished_;           // ports whose thread has ended
    std::vector<DeviceEnd> ends_;                 // not taken yet
};

}  // namespace lumetra
