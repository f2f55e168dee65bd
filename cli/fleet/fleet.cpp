#include "cli/fleet/fleet.h"

#include <algorithm>
#include <cmath>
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
#include "diagnosis/latency_hint.h"
#include "link/exclusive_ports.h"
#include "link/io_object.h"
#include "utils/json_text.h"
#include "utils/terminal_text.h"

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
            // Only jobs stopped inside a wait of their link are left; nothing was written to
            // their flash, and the system closes their links. What the system keeps after
            // a close is given back first.
            GiveBackEveryPortBeforeExit();
            SavedFile::RemoveUnkeptBeforeExit();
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
    std::thread last;  // the port's last job, which has ended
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
        std::thread job([this, port] {
            DeviceEnd end = Run(port);
            const std::lock_guard ended(mutex_);
            running_.erase(port);
            // An abandoned job's end was made when it was abandoned.
            if (abandoned_.erase(port) == 0) {
                ends_.push_back(std::move(end));
            }
            finished_.push_back(port);
            ended_.notify_all();
        });
        threads_.emplace(port, std::move(job));
    }
    if (last.joinable()) {
        last.join();
    }
    return true;
}

std::size_t Fleet::RunningCount() const {
    const std::lock_guard lock(mutex_);
    // Every port in finished_ is still in threads_, so 3 threads with 1 finished give 2 and the
    // subtraction cannot wrap.
    return threads_.size() - finished_.size();
}

void Fleet::StopBeforeLoaders() {
    for (auto& [port, running] : running_) {
        if (abandoned_.contains(port) || !running.Observer->Abandon()) {
            continue;
        }
        abandoned_.insert(port);
        lines_.Hide(running.Observer.get());
        ends_.push_back(Ended(port, *running.Observer,
                              settings_.Job->Stopped(port, InterruptedStatus(settings_.Pending())),
                              running.Identity));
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

void Fleet::PrintOut(const std::string& line) {
    lines_.PrintOut(line);
}

DeviceEnd Fleet::Run(const std::string& port) {
    const auto failed = [&](const std::string& what) {
        // Out of memory, say, while saying how it ended.
        const std::string line = "error: " + what;
        DeviceEnd end{port,          {InternalProblem, "internal", {line}}, 0, what, {}, false, "",
                      {{line, line}}};
        if (!settings_.Alone) {
            end.End["port"] = port;
        }
        end.End["event"] = "end";
        end.End["outcome"] = "internal";
        end.End["status"] = InternalProblem;
        end.End["messages"] = {line};
        return end;
    };
    try {
        return RunJob(port);
    } catch (const DownloadAbandoned&) {
        return {};
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("an unknown failure");
    }
}

DeviceEnd Fleet::Ended(const std::string& port, CliObserver& observer, JobEnd end,
                       const std::string& identity) {
    observer.FinishProgress(end.Result.Outcome == "interrupted");
    for (const Saying& line : ErrorLines(end.Result)) {
        observer.Say(line);
    }
    // Answers that came late throughout: what that cost, and the remedy.
    if (end.Download && end.Download->Stream) {
        for (const Saying& line : InBoth([&] {
                 return LatencyHint(end.Download->Stream->Late, port, LatencySourceOf(port));
             })) {
            observer.Say(line);
        }
    }
    if (end.ReadLate) {
        for (const Saying& line : InBoth(
                 [&] { return LatencyHint(*end.ReadLate, port, LatencySourceOf(port), "read"); })) {
            observer.Say(line);
        }
    }
    if (!settings_.Json && !settings_.Quiet) {
        for (const std::string& line : end.Out) {
            settings_.Alone ? (void)std::printf("%s\n", TerminalLines(line).c_str())
                            : lines_.PrintOut(line);
        }
        std::fflush(stdout);
    }
    nlohmann::ordered_json object = std::move(end.End);
    if (object.is_null()) {
        object = JsonEnd(observer, end.Result.Outcome, end.Result.Status, end.Download, end.Sha256);
    } else {
        object["elapsed"] = JsonSeconds(observer.Elapsed());
        object["messages"] = observer.Said();
    }
    if (settings_.Json) {
        for (const nlohmann::ordered_json& before : end.Objects) {
            std::printf("%s\n", JsonLine(before).c_str());
        }
        std::printf("%s\n", JsonLine(object).c_str());
        std::fflush(stdout);
    }
    const Diagnosis& result = end.Result;
    return {port,
            result,
            observer.Elapsed(),
            result.Status == Success ? "" : FailureMessage(result),
            std::move(object),
            result.Status != Success && end.Download && end.Download->Stream &&
                end.Download->Stream->End != StreamEnd::NoStart,
            identity,
            observer.Told()};
}

DeviceEnd Fleet::RunJob(const std::string& port) {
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
    JobEnd end;
    try {
        end = settings_.Job->Run(port, *observer, settings_.OpenLink);
    } catch (const std::exception& e) {
        end.Result.Headline = e.what();
    }
    if (!observer->ClaimEnd()) {
        return {};
    }
    if (settings_.Alone) {
        FlushTrace();
    }
    DeviceEnd ended = Ended(port, *observer, std::move(end), identity);
    shown.Hide();
    return ended;
}

}  // namespace lumetra
