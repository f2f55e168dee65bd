// The jobs of one command on its ports (downloads, reads, comparisons, probes: port_job.h),
// one thread and one link per port: one job alone or several at once, each ended (its
// diagnosis, its end object, its log line) the same way. A device that fails never stops the
// others. `flash`, `read`, `verify` and `probe` start their ports and wait; `watch` starts
// each port as it comes and collects the ends as they come.
//
// Interrupts: until its loader starts (a read, a comparison or a probe never starts one), a
// job stops at once, even inside a wait of its link; after that it stops by the rules of its
// observer, after a page. A job stopped inside a wait is left to the system: once its fleet
// ends, the process ends with it, every port's exclusive use given back and every file not
// kept removed first.
//
// Threads: a Fleet is driven from one thread (the command's); its jobs run on threads of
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/fleet/live_lines.h"
#include "cli/fleet/port_job.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/cli_observer.h"
#include "cli/output/download_log.h"
#include "cli/output/progress_mode.h"
#include "diagnosis/diagnosis.h"
#include "protocol/download.h"

namespace lumetra {

// How one device's job ended.
struct DeviceEnd {
    std::string Port;
    Diagnosis Result;
    double Seconds = 0;
    std::string Message;         // the job's own error message; empty on success
    nlohmann::ordered_json End;  // --json's last object for it (JsonEnd)
    // The flash was partly written: the calculator must be reset into its boot monitor before
    // it can take an image again.
    bool FlashTouched = false;
    std::string Identity;      // the port's VID:PID[:SERIAL] when it had one at the start
    std::vector<Saying> Said;  // every line said about it, in order
};

struct FleetSettings {
    std::shared_ptr<const PortJob> Job;  // what runs on each port
    ProgressMode Progress = ProgressMode::Lines;
    bool Json = false, Quiet = false;
    // One job alone: shown as one (its bar or lines on standard error without its port, its
    // result on standard output), its bytes traced when tracing was started.
    bool Alone = false;
    std::shared_ptr<DownloadLog> Log;  // null: no --log
    // A station's journal: the lines said about a device are kept for its end (DeviceEnd::Said)
    // rather than shown as they come.
    bool Journal = false;
    // How each job opens its port, and where it learns of interrupts: the system's, unless a
    // test brings its own devices.
    LinkFactory OpenLink = TIOObject::CreateLink;
    Interrupts (*Pending)() = PendingInterrupts;
};

class Fleet {
  public:
    explicit Fleet(FleetSettings settings);
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;
    // Waits for every job still running, then wipes the live lines. When an interrupt left a
    // job inside a wait of its link, the process ends here, with the interrupt's status, once
    // all that was said is out.
    ~Fleet();

    // Starts the job on `port` on a thread of its own. False, and nothing started, while the
    // port's last job is still running.
    bool Start(const std::string& port);
    std::size_t RunningCount() const;
    // The jobs that ended since the last call, in the order they ended, their threads
    // joined, each logged; waits up to `wait` for one when none has.
    std::vector<DeviceEnd> TakeEnded(std::chrono::milliseconds wait);
    // Waits for every job still running; then the ends not taken yet, in the order their
    // ports were first started, each logged.
    std::vector<DeviceEnd> Finish();
    // A line above the live lines, on standard error; and one of a result, on standard output.
    void Print(const std::string& line);
    void PrintOut(const std::string& line);

  private:
    // A job that runs, while its thread does.
    struct Running {
        std::shared_ptr<CliObserver> Observer;
        std::string Identity;
    };
    DeviceEnd RunJob(const std::string& port);
    // RunJob, or the end of one that failed in the command line itself.
    DeviceEnd Run(const std::string& port);
    // Says how the job ended and makes its end.
    DeviceEnd Ended(const std::string& port, CliObserver& observer, JobEnd end,
                    const std::string& identity);
    // After an interrupt: each job whose loader has not started is abandoned where it is and
    // ended as interrupted. With the fleet's lock held.
    void StopBeforeLoaders();
    std::vector<DeviceEnd> Take(std::chrono::milliseconds wait);
    void Log(const std::vector<DeviceEnd>& ends) const;

    const FleetSettings settings_;
    LiveLines lines_;  // before the threads: it outlives every job
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, std::thread> threads_;  // by port, until their end is taken
    std::vector<std::string> finished_;           // ports whose thread has ended
    std::vector<DeviceEnd> ends_;                 // not taken yet
    std::map<std::string, Running> running_;      // by port
    std::map<std::string, std::size_t> order_;    // by port: when it was first started
    // Jobs abandoned after an interrupt, while their threads run: their ends are made,
    // and they are not waited for.
    std::set<std::string> abandoned_;
};

}  // namespace lumetra
