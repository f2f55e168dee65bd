#include "cli/fleet/fleet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <utility>

#include "cli/fleet/fleet_sink.h"
#include "cli/output/download_end.h"
#include "cli/output/saved_file.h"
#include "cli/output/trace_printer.h"
#include "cli/ports/port_match.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "utils/sha256.h"

namespace lumetra {

namespace {

// How soon an interrupt is seen while the fleet waits for ends: well within what a person
// takes for "at once".
constexpr auto InterruptLook = std::chrono::milliseconds(100);

// What happened, as the first line under the download said it; else the diagnosis's first
// line.
std::string FailureMessage(const Diagnosis& diagnosis) {
    if (!diagnosis.Headline.empty()) {
        return diagnosis.Headline;
    }
    return diagnosis.Lines.empty() ? diagnosis.Outcome : diagnosis.Lines.front();
}

// The backup into its file, whole or not at all. The observer is held meanwhile, so that an
// interrupt is answered only once the file is complete.
bool KeepBackup(const std::string& flash, const std::string& file, bool replace,
                CliObserver& observer) {
    const auto hold = observer.Hold();
    try {
        SaveWhole(file, flash, replace);
    } catch (const std::runtime_error& e) {
        observer.Say("error: " + std::string(e.what()));
        return false;
    }
    observer.Say("the flash as it was is in " + file + " (SHA-256 " + Sha256Hex(flash) + ")");
    return true;
}

bool AnyInterrupt(const Interrupts& interrupts) {
    return interrupts.CtrlC > 0 || interrupts.StopSignal != 0;
}

}  // namespace

Fleet::Fleet(FleetSettings settings)
    : settings_(std::move(settings)),
      lines_(!settings_.Alone && settings_.Progress == ProgressMode::Bar) {}

Fleet::~Fleet() {
    Finish();
    std::vector<std::thread> done;
    {
        const std::lock_guard lock(mutex_);
        for (const std::string& port : finished_) {
            done.push_back(std::move(threads_.at(port)));
            threads_.erase(port);
        }
        finished_.clear();
        if (!threads_.empty()) {
            // Only downloads stopped inside a wait of their link are left; nothing was written
            // to their flash, and the system closes their links.
            std::fflush(nullptr);
            DownloadEnded();
            std::_Exit(InterruptedStatus(settings_.Pending()));
        }
    }
    for (std::thread& thread : done) {
        thread.join();
    }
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
        order_.try_emplace(port, order_.size());
        std::thread download([this, port] {
            DeviceEnd end = Run(port);
            const std::lock_guard ended(mutex_);
            running_.erase(port);
            // An abandoned download's end was made when it was abandoned.
            if (abandoned_.erase(port) == 0) {
                ends_.push_back(std::move(end));
            }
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

void Fleet::StopBeforeLoaders() {
    for (auto& [port, running] : running_) {
        if (abandoned_.contains(port) || !running.Observer->Abandon()) {
            continue;
        }
        abandoned_.insert(port);
        lines_.Hide(running.Observer.get());
        const DownloadResult stopped(DownloadOutcome::Interrupted);
        const Diagnosis diagnosis =
            Diagnose(stopped, GatherFacts(FrontEnd::CommandLine, stopped, port, settings_.ImagePath,
                                          {}, InterruptedStatus(settings_.Pending())));
        ends_.push_back(Ended(port, *running.Observer, diagnosis, stopped, running.Identity));
    }
}

std::vector<DeviceEnd> Fleet::Take(std::chrono::milliseconds wait) {
    std::vector<std::thread> done;
    std::vector<DeviceEnd> ends;
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (AnyInterrupt(settings_.Pending())) {
                StopBeforeLoaders();
            }
            const auto now = std::chrono::steady_clock::now();
            if (!ends_.empty() || now >= until) {
                break;
            }
            ended_.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(InterruptLook, until - now));
        }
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

void Fleet::Log(const std::vector<DeviceEnd>& ends) const {
    if (settings_.Log) {
        for (const DeviceEnd& end : ends) {
            settings_.Log->Append(end.End, end.Port, end.Identity);
        }
    }
}

std::vector<DeviceEnd> Fleet::TakeEnded(std::chrono::milliseconds wait) {
    std::vector<DeviceEnd> ends = Take(wait);
    Log(ends);
    return ends;
}

std::vector<DeviceEnd> Fleet::Finish() {
    std::vector<DeviceEnd> all;
    // Asked before each wait: with nothing left to run, a wait would last its whole second.
    // Downloads abandoned inside a wait of their link are not waited for.
    const auto anyLeft = [this] {
        const std::lock_guard lock(mutex_);
        return !ends_.empty() || std::any_of(threads_.begin(), threads_.end(), [&](const auto& t) {
            return !abandoned_.contains(t.first);
        });
    };
    while (anyLeft()) {
        for (DeviceEnd& end : Take(std::chrono::seconds(1))) {
            all.push_back(std::move(end));
        }
    }
    std::stable_sort(all.begin(), all.end(), [&](const DeviceEnd& a, const DeviceEnd& b) {
        return order_.at(a.Port) < order_.at(b.Port);
    });
    Log(all);
    return all;
}

void Fleet::Print(const std::string& line) {
    lines_.Print(line);
}

DeviceEnd Fleet::Run(const std::string& port) {
    try {
        return Download(port);
    } catch (const DownloadAbandoned&) {
        return {};
    } catch (const std::exception& e) {
        // Out of memory, say, while saying how it ended.
        const std::string line = "error: " + std::string(e.what());
        DeviceEnd end{port,  {InternalProblem, "internal", {line}}, 0, e.what(), {}, false, "",
                      {line}};
        if (!settings_.Alone) {
            end.End["port"] = port;
        }
        end.End["event"] = "end";
        end.End["outcome"] = "internal";
        end.End["status"] = InternalProblem;
        end.End["messages"] = {line};
        return end;
    }
}

DeviceEnd Fleet::Ended(const std::string& port, CliObserver& observer, const Diagnosis& diagnosis,
                       const std::optional<DownloadResult>& result, const std::string& identity) {
    const bool elapsedLine = settings_.Alone && !settings_.Json && !settings_.Quiet;
    Conclude(observer, diagnosis, result, settings_.Json, elapsedLine, settings_.ImageSha256);
    return {port,
            diagnosis,
            observer.Elapsed(),
            diagnosis.Status == Success ? "" : FailureMessage(diagnosis),
            JsonEnd(observer, diagnosis.Outcome, diagnosis.Status, result, settings_.ImageSha256),
            diagnosis.Status != Success && result && result->Stream &&
                result->Stream->End != StreamEnd::NoStart,
            identity,
            observer.Said()};
}

DeviceEnd Fleet::Download(const std::string& port) {
    const auto observer = std::make_shared<CliObserver>(
        settings_.Alone ? SinkAlone(settings_.Progress)
                        : FleetSink(settings_.Progress, lines_, port, settings_.Journal),
        port, settings_.Pending);
    const std::string identity = PortIdentity(port);
    {
        const std::lock_guard lock(mutex_);
        running_[port] = {observer, identity};
    }
    LiveLines::Shown shown(lines_, observer);
    std::optional<DownloadResult> result;
    Diagnosis diagnosis{InternalProblem, "internal", {}};
    try {
        DownloadRequest request{port, settings_.ImagePath, settings_.OpenLink, settings_.Image};
        if (!settings_.Backup.empty()) {
            request.Backup = [&](const std::string& flash) {
                return KeepBackup(flash, settings_.Backup, settings_.ReplaceBackup, *observer);
            };
        }
        std::unique_ptr<TIOObject> io;
        result = DownloadImage(request, *observer, io);
        diagnosis = Diagnose(
            *result, GatherFacts(FrontEnd::CommandLine, *result, port, settings_.ImagePath,
                                 LastOpenFailure(), InterruptedStatus(settings_.Pending())));
    } catch (const std::exception& e) {
        diagnosis.Headline = e.what();
    }
    if (!observer->ClaimEnd()) {
        return {};
    }
    if (settings_.Alone) {
        FlushTrace();
    }
    DeviceEnd end = Ended(port, *observer, diagnosis, result, identity);
    shown.Hide();
    return end;
}

}  // namespace lumetra
