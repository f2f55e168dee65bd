#include "cli/commands/probe_command.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "cli/interrupts/interrupts.h"
#include "cli/output/download_end.h"
#include "cli/output/json_text.h"
#include "cli/output/trace_printer.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "protocol/monitor.h"

namespace lumetra {

namespace {

using Clock = std::chrono::steady_clock;

struct Answer {
    int Status = InternalProblem;
    int Attempt = 0;  // the attempt that answered; 0: none did
    double Seconds = 0;
    std::vector<std::string> Lines;  // said on standard error when it did not answer
};

Answer Probe(const std::string& port) {
    Answer answer;
    const auto start = Clock::now();
    const std::unique_ptr<TIOObject> io = TIOObject::CreateLink(port);
    if (!io) {
        const DownloadResult unavailable(DownloadOutcome::PortUnavailable);
        const Diagnosis refused = Diagnose(
            unavailable,
            GatherFacts(FrontEnd::CommandLine, unavailable, port, "", LastOpenFailure(), 0));
        return {refused.Status, 0, 0, ErrorLines(refused)};
    }
    int attempt = 0;
    const bool answered = ConnectMonitor(*io, [&](int next) {
        attempt = next;
        return true;
    });
    answer.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (answered) {
        answer.Status = Success;
        answer.Attempt = attempt;
    } else {
        DownloadResult silent(DownloadOutcome::MonitorSilent);
        silent.PortLost = !io->IsOpen();
        const Diagnosis diagnosis =
            Diagnose(silent, GatherFacts(FrontEnd::CommandLine, silent, port, "", {}, 0));
        answer.Status = diagnosis.Status;
        answer.Lines = ErrorLines(diagnosis);
    }
    io->Close();
    return answer;
}

std::string Line(const std::string& port, const Answer& answer) {
    char text[128];
    if (answer.Attempt > 0) {
        std::snprintf(text, sizeof text,
                      "the boot monitor answers (attempt %d of %d, after %.2f s)", answer.Attempt,
                      ConnectAttempts, answer.Seconds);
    } else if (answer.Status == MonitorProblem) {
        std::snprintf(text, sizeof text, "no answer from the boot monitor (%d attempts, %.1f s)",
                      ConnectAttempts, answer.Seconds);
    } else {
        std::snprintf(text, sizeof text, "the port could not be used");
    }
    return port + ": " + text;
}

double SecondsSince(Clock::time_point start) {
    return JsonSeconds(std::chrono::duration<double>(Clock::now() - start).count());
}

std::string ProbeLine(const std::string& port, const Answer& answer, Clock::time_point started) {
    return JsonLine(nlohmann::ordered_json{{"event", "probe"},
                                           {"port", port},
                                           {"answers", answer.Attempt > 0},
                                           {"attempt", answer.Attempt},
                                           {"seconds", JsonSeconds(answer.Seconds)},
                                           {"status", answer.Status},
                                           {"elapsed", SecondsSince(started)},
                                           {"messages", answer.Lines}});
}

}  // namespace

void ProbeCommand::AddOptions(CLI::App& command) {
    command.add_flag("--json", json_,
                     "One JSON object per port on standard output, then one for all of them");
    command.add_flag("--trace", trace_, "Show every byte sent and received on standard error");
}

int ProbeCommand::Run(const PortChoice& ports) {
    if (ports.Ports.empty()) {
        for (const std::string& line : ports.Errors) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return Usage;
    }
    if (trace_ && ports.Ports.size() > 1) {
        std::fprintf(stderr,
                     "error: --trace shows the bytes of one port: name one port with --port\n");
        return Usage;
    }
    const Clock::time_point started = Clock::now();
    CatchInterrupts();
    if (trace_) {
        StartTrace(stderr);
    }
    // Every port at once: a silent one takes three seconds, and none waits for another.
    std::mutex output;
    std::atomic<std::size_t> finished = 0;
    int answering = 0;
    int worst = Success;
    std::vector<std::thread> probes;
    for (const std::string& port : ports.Ports) {
        probes.emplace_back([&, port] {
            const Answer answer = Probe(port);
            {
                const std::lock_guard lock(output);
                if (json_) {
                    std::printf("%s\n", ProbeLine(port, answer, started).c_str());
                } else {
                    std::printf("%s\n", Line(port, answer).c_str());
                    for (const std::string& line : answer.Lines) {
                        std::fprintf(stderr, "  %s\n", line.c_str());
                    }
                }
                std::fflush(nullptr);
                answering += answer.Status == Success ? 1 : 0;
                worst = answer.Status == Success ? worst : answer.Status;
            }
            ++finished;
        });
    }
    // Nothing is written to a calculator: an interrupt ends the probe at once.
    while (finished < probes.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const Interrupts interrupts = PendingInterrupts();
        if (interrupts.CtrlC > 0 || interrupts.StopSignal != 0) {
            const std::lock_guard lock(output);
            std::fprintf(stderr, "interrupted: nothing was written to the calculator\n");
            std::fflush(nullptr);
            std::_Exit(InterruptedStatus(interrupts));
        }
    }
    for (std::thread& probe : probes) {
        probe.join();
    }
    FlushTrace();
    if (ports.Ports.size() == 1) {
        return worst;
    }
    const int status = answering == static_cast<int>(ports.Ports.size()) ? Success : SomeFailed;
    const std::string summary = std::to_string(answering) + " of " +
                                std::to_string(ports.Ports.size()) + " calculators answer";
    if (json_) {
        const nlohmann::ordered_json end{
            {"event", "end"},   {"answer", answering}, {"ports", ports.Ports.size()},
            {"status", status}, {"summary", summary},  {"elapsed", SecondsSince(started)}};
        std::printf("%s\n", JsonLine(end).c_str());
    } else {
        std::printf("%s\n", summary.c_str());
    }
    return status;
}

}  // namespace lumetra
