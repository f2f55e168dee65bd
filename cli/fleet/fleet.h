// The downloads of one image, one thread and one link per port: one download alone or several
// at once, each ended (its diagnosis, its end object, its log line) the same way. A device that
// fails never stops the others. `flash` starts its ports and waits; `watch` starts each port as
// it comes and collects the ends as they come.
//
// Interrupts: until its loader starts, a download stops at once, even inside a wait of its
// link; after that it stops by the rules of its observer, after a page. A download stopped
// inside a wait is left to the system: once its fleet ends, the process ends with it.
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
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/fleet/live_lines.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/cli_observer.h"
#include "cli/output/download_log.h"
#include "cli/output/progress_mode.h"
#include "diagnosis/diagnosis.h"
#include "protocol/download.h"

namespace lumetra {

// How one device's download ended.
struct DeviceEnd {
    std::string Port;
    Diagnosis Result;
    double Seconds = 0;
    std::string Message;         // the download's own error message; empty on success
    nlohmann::ordered_json End;  // --json's last object for it (JsonEnd)
    // The flash was partly written: the calculator must be reset into its boot monitor before
    // it can take an image again.
    bool FlashTouched = false;
    std::string Identity;           // the port's VID:PID[:SERIAL] when it had one at the start
    std::vector<std::string> Said;  // every line said about it, in order
};

struct FleetSettings {
    ProgressMode Progress = ProgressMode::Lines;
    std::string ImagePath;
    std::shared_ptr<const std::string> Image;  // read once, shared by every download
    std::string ImageSha256;                   // its fingerprint, in every end object
    bool Json = false, Quiet = false;
    // One download alone: shown as one (its bar or lines on standard error without its port,
    // its elapsed time on standard output), its bytes traced when tracing was started.
    bool Alone = false;
    std::shared_ptr<DownloadLog> Log;  // null: no --log
    // With a name: each download reads the flash into this file first (replacing a file there
    // only when ReplaceBackup says so), and writes the image only once the file holds it whole.
    std::string Backup;
    bool ReplaceBackup = false;
    // A station's journal: the lines said about a device are kept for its end (DeviceEnd::Said)
    // rather than shown as they come.
    bool Journal = false;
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
    // Waits for every download still running, then wipes the live lines. When an interrupt
    // left a download inside a wait of its link, the process ends here, with the interrupt's
    // status, once all that was said is out.
    ~Fleet();

    // Starts a download to `port` on a thread of its own. False, and nothing started, while
    // the port's last download is still running.
    bool Start(const std::string& port);
    std::size_t RunningCount() const;
    // The downloads that ended since the last call, in the order they ended, their threads
    // joined, each logged; waits up to `wait` for one when none has.
    std::vector<DeviceEnd> TakeEnded(std::chrono::milliseconds wait);
    // Waits for every download still running; then the ends not taken yet, in the order their
    // ports were first started, each logged.
    std::vector<DeviceEnd> Finish();
    // A line above the live lines.
    void Print(const std::string& line);

  private:
    // A download that runs, while its thread does.
    struct Running {
        std::shared_ptr<CliObserver> Observer;
        std::string Identity;
    };
    DeviceEnd Download(const std::string& port);
    // Download, or the end of one that failed in the command line itself.
    DeviceEnd Run(const std::string& port);
    // Says how the download ended and makes its end.
    DeviceEnd Ended(const std::string& port, CliObserver& observer, const Diagnosis& diagnosis,
                    const std::optional<DownloadResult>& result, const std::string& identity);
    // After an interrupt: each download whose loader has not started is abandoned where it is
    // and ended as interrupted. With the fleet's lock held.
    void StopBeforeLoaders();
    std::vector<DeviceEnd> Take(std::chrono::milliseconds wait);
    void Log(const std::vector<DeviceEnd>& ends) const;

    const FleetSettings settings_;
    LiveLines lines_;  // before the threads: it outlives every download
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, std::thread> threads_;  // by port, until their end is taken
    std::vector<std::string> finished_;           // ports whose thread has ended
    std::vector<DeviceEnd> ends_;                 // not taken yet
    std::map<std::string, Running> running_;      // by port
    std::map<std::string, std::size_t> order_;    // by port: when it was first started
    // Downloads abandoned after an interrupt, while their threads run: their ends are made,
    // and they are not waited for.
    std::set<std::string> abandoned_;
};

}  // namespace lumetra
