/*
 * Runs each port's download on its own thread and hands the results back to the caller. A thread
 * stores its end and marks its port finished under one lock, then wakes the waiter; TakeEnded
 * joins those threads and empties both lists, and Finish repeats that until no thread is left. A
 * port in finished_ is also a key of threads_, which RunningCount's subtraction relies on.
 */
#include "cli/fleet.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "cli/conclusion.h"
#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "link/io_object.h"

namespace lumetra {

namespace {

// The download's own message ("error: Unable to connect"), else the verdict's first line.
std::string FailureMessage(const TerminalObserver& observer, const Verdict& verdict) {
    const std::string error = "error: ";
    for (const std::string& line : observer.Said()) {
        if (line.rfind(error, 0) == 0) {
            return line.substr(error.size());
        }
    }
    return verdict.Lines.empty() ? verdict.Outcome : verdict.Lines.front();
}

}  // namespace

// `lines` is kept by reference, so it must outlive the fleet and its threads.
Fleet::Fleet(FleetSettings settings, LiveLines& lines)
    : settings_(std::move(settings)), lines_(lines) {}

// The threads must be joined before the map is destroyed, because destroying a joinable
// std::thread ends the program. Ends not taken by now are dropped.
Fleet::~Fleet() {
    Finish();
}

// The port must not be Running: the join below holds the lock that a running download needs to
// report its end, so neither would get further.
void Fleet::Start(const std::string& port) {
    const std::lock_guard lock(mutex_);
    // The same port again (the next calculator on a cable): its last thread has ended.
    if (const auto old = threads_.find(port); old != threads_.end()) {
        old->second.join();
        threads_.erase(old);
        std::erase(finished_, port);
    }
    threads_[port] = std::thread([this, port] {
        DeviceEnd end = Download(port);
        const std::lock_guard ended(mutex_);
        // The end and the finished mark are set under one lock, so whoever sees the end can also
        // join its thread.
        ends_.push_back(std::move(end));
        finished_.push_back(port);
        ended_.notify_all();
    });
}

bool Fleet::Running(const std::string& port) const {
    const std::lock_guard lock(mutex_);
    return threads_.contains(port) &&
           std::find(finished_.begin(), finished_.end(), port) == finished_.end();
}

std::size_t Fleet::RunningCount() const {
    const std::lock_guard lock(mutex_);
    return threads_.size() - finished_.size();
}

std::vector<DeviceEnd> Fleet::TakeEnded(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, wait, [&] { return !ends_.empty(); });
    // A thread that has said it ended has nothing left to do but return.
    for (const std::string& port : finished_) {
        threads_[port].join();
        threads_.erase(port);
    }
    finished_.clear();
    return std::exchange(ends_, {});
}

std::vector<DeviceEnd> Fleet::Finish() {
    std::vector<DeviceEnd> all;
    // Asked before each wait: with nothing left to run, a wait would last its whole second.
    const auto anyLeft = [this] {
        const std::lock_guard lock(mutex_);
        return !threads_.empty();
    };
    while (anyLeft()) {
        for (DeviceEnd& end : TakeEnded(std::chrono::seconds(1))) {
            all.push_back(std::move(end));
        }
    }
    return all;
}

DeviceEnd Fleet::Download(const std::string& port) {
    const auto observer =
        std::make_shared<TerminalObserver>(settings_.Progress, port, PendingInterrupts, &lines_);
    lines_.Show(observer);
    std::optional<DownloadResult> result;
    // This stands if an exception comes before Judge has answered; the catch then only adds the
    // message.
    Verdict verdict{InternalProblem, "internal", {}};
    try {
        // The link lives only inside the try, so it is released before the end is reported below,
        // while `result` is declared outside because the report needs it.
        std::unique_ptr<TIOObject> io;
        result = DownloadImage({port, settings_.ImagePath, TIOObject::CreateLink, settings_.Image},
                               *observer, io);
        const FlashFacts facts{port, settings_.ImagePath, LastOpenError(),
                               InterruptedStatus(PendingInterrupts())};
        verdict = Judge(*result, facts);
    } catch (const std::exception& e) {
        verdict.Lines = {"error: " + std::string(e.what())};
    }
    Conclude(*observer, verdict, settings_.Json, settings_.Quiet, result);
    lines_.Hide(observer.get());
    return {port, verdict, observer->Elapsed(),
            verdict.Status == Success ? "" : FailureMessage(*observer, verdict),
            JsonEnd(*observer, verdict.Outcome, verdict.Status, result)};
}

}  // namespace lumetra
