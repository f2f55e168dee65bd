#include "cli/fleet/fleet.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "cli/fleet/fleet_sink.h"
#include "cli/output/download_end.h"
#include "cli/ports/port_match.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"

namespace lumetra {

namespace {

// The download's own message ("error: Unable to connect"), else the diagnosis's first line.
std::string FailureMessage(const CliObserver& observer, const Diagnosis& diagnosis) {
    const std::string error = "error: ";
    for (const std::string& line : observer.Said()) {
        if (line.rfind(error, 0) == 0) {
            return line.substr(error.size());
        }
    }
    return diagnosis.Lines.empty() ? diagnosis.Outcome : diagnosis.Lines.front();
}

}  // namespace

Fleet::Fleet(FleetSettings settings)
    : settings_(std::move(settings)), lines_(settings_.Progress == ProgressMode::Bar) {}

Fleet::~Fleet() {
    Finish();
}

bool Fleet::Start(const std::string& port) {
    std::thread last;  // the port's last download, which has ended
    {
        const std::lock_guard lock(mutex_);
        if (const auto old = threads_.find(port); old != threads_.end()) {
            if (std::find(finished_.begin(), finished_.end(), port) == finished_.end()) {
                return false;
            }
            last = std::move(old->second);
            threads_.erase(old);
            std::erase(finished_, port);
        }
        std::thread download([this, port] {
            DeviceEnd end = Run(port);
            const std::lock_guard ended(mutex_);
            ends_.push_back(std::move(end));
            finished_.push_back(port);
            ended_.notify_all();
        });
        threads_.emplace(port, std::move(download));
    }
    if (last.joinable()) {
        last.join();
    }
    return true;
}

std::size_t Fleet::RunningCount() const {
    const std::lock_guard lock(mutex_);
    return threads_.size() - finished_.size();
}

std::vector<DeviceEnd> Fleet::TakeEnded(std::chrono::milliseconds wait) {
    std::vector<std::thread> done;
    std::vector<DeviceEnd> ends;
    {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, wait, [&] { return !ends_.empty(); });
        for (const std::string& port : finished_) {
            const auto thread = threads_.find(port);
            done.push_back(std::move(thread->second));
            threads_.erase(thread);
        }
        finished_.clear();
        ends = std::exchange(ends_, {});
    }
    // A thread that has said it ended has nothing left to do but return.
    for (std::thread& thread : done) {
        thread.join();
    }
    return ends;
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

void Fleet::Print(const std::string& line) {
    lines_.Print(line);
}

DeviceEnd Fleet::Run(const std::string& port) {
    try {
        return Download(port);
    } catch (const std::exception& e) {
        // Out of memory, say, while saying how it ended.
        return {port, {InternalProblem, "internal", {"error: " + std::string(e.what())}},
                0,    e.what(),
                "",   false,
                ""};
    }
}

DeviceEnd Fleet::Download(const std::string& port) {
    const auto observer = std::make_shared<CliObserver>(FleetSink(settings_.Progress, lines_, port),
                                                        port, settings_.Pending);
    LiveLines::Shown shown(lines_, observer);
    const std::string identity = PortIdentity(port);
    std::optional<DownloadResult> result;
    Diagnosis diagnosis{InternalProblem, "internal", {}};
    try {
        std::unique_ptr<TIOObject> io;
        result = DownloadImage({port, settings_.ImagePath, settings_.OpenLink, settings_.Image},
                               *observer, io);
        diagnosis = Diagnose(*result, FactsOf(*result, port, settings_.ImagePath, LastOpenFailure(),
                                              InterruptedStatus(settings_.Pending())));
    } catch (const std::exception& e) {
        diagnosis.Lines = {"error: " + std::string(e.what())};
    }
    Conclude(*observer, diagnosis, result, settings_.Json, false, settings_.ImageSha256);
    shown.Hide();
    return {port,
            diagnosis,
            observer->Elapsed(),
            diagnosis.Status == Success ? "" : FailureMessage(*observer, diagnosis),
            JsonEnd(*observer, diagnosis.Outcome, diagnosis.Status, result, settings_.ImageSha256),
            diagnosis.Status != Success && result && result->Stream &&
                result->Stream->End != StreamEnd::NoStart,
            identity};
}

}  // namespace lumetra
