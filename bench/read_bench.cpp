// read_bench: the whole flash read back from lumetra-sim through the monitor's read-word, paced
// at 115,200 baud over a pty and a pipe, against the wire's own time (M_read) and against the
// plainest reader on the same link (the floor); then with answers held back 1 ms and 16 ms as
// a USB adapter's latency timer holds them. Prints one table, and with --results writes it with
// the date and the commit.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bench/quiet_observer.h"
#include "bench/stats.h"
#include "bench/workspace.h"
#include "link/io_object.h"
#include "protocol/flash_read.h"
#include "protocol/monitor.h"
#include "protocol/timeouts.h"
#include "support/child_process.h"
#include "support/sample_image.h"

using namespace lumetra;
using namespace lumetra::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using Clock = ChildProcess::Clock;

namespace {

constexpr double ByteTime = 10.0 / 115200;  // seconds, at 115,200 baud
constexpr int WordsPerPage = 64;
constexpr int CommandBytes = 12;  // "wAAAAAAAA,4#"
constexpr int AnswerBytes = 4;

enum class Transport { Pty, Pipe };

struct Case {
    Transport transport;
    unsigned latencyMs;
    int pages;  // the whole flash, or a part of it where the latency makes the whole too long
};

constexpr Case Cases[] = {
    {Transport::Pty, 0, FlashPages},
    {Transport::Pipe, 0, FlashPages},
    {Transport::Pty, 1, 64},
    {Transport::Pty, 16, 16},
};

// M_read: the handshake (wake bytes and "N#" out, LF CR back, its two pauses), then every word's
// command out and its answer back, one after the other, each answer held by the latency.
double ModelSeconds(const Case& c) {
    const double handshake = (3 + 2 + 2) * ByteTime + 0.001 + 0.010;
    const double word = (CommandBytes + AnswerBytes) * ByteTime + c.latencyMs / 1000.0;
    return handshake + c.pages * WordsPerPage * word;
}

struct Timing {
    double wall = 0, cpu = 0;
};

template <typename Work>
Timing Timed(Work work) {
    const double cpu = ProcessorSeconds();
    const auto start = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), ProcessorSeconds() - cpu};
}

// The plainest reader: the handshake, then command, wait, 4 bytes, for every word.
std::string FloorRead(TIOObject& io, int pages) {
    if (!ConnectMonitor(io)) {
        throw std::runtime_error("the floor's handshake got no answer");
    }
    std::string bytes(static_cast<std::size_t>(pages) * FlashPageSize, '\0');
    for (int word = 0; word < pages * WordsPerPage; ++word) {
        const std::string command =
            ReadWordCommand(FlashAddress + static_cast<std::uint32_t>(word * AnswerBytes));
        io.Write(command.data(), CommandBytes);
        if (io.Read(bytes.data() + word * AnswerBytes, AnswerBytes, ReadWordTimeout) !=
            AnswerBytes) {
            throw std::runtime_error("the floor's word " + std::to_string(word) + " was lost");
        }
    }
    return bytes;
}

struct Figures {
    Spread read, floor, ratio, processor, floorProcessor;
    double model = 0;
};

class Bench {
  public:
    Bench(const fs::path& work, std::string sim, int runs, int pages)
        : work_(work), sim_(std::move(sim)), runs_(runs), pages_(pages) {
        const auto image = test::SampleImageBytes(FlashSize);
        image_.assign(image.begin(), image.end());
        std::ofstream(work_ / "flash-in.bin", std::ios::binary) << image_;
    }

    Figures Measure(Case c) {
        if (pages_ > 0) {
            c.pages = std::min(c.pages, pages_);
        }
        std::vector<std::string> arguments = {sim_};
        if (c.transport == Transport::Pty) {
            arguments.push_back("--pty");
        } else {
            arguments.insert(arguments.end(), {"--pipe", "QZ9"});
        }
        arguments.insert(arguments.end(),
                         {"--baud", "115200", "--latency-ms", std::to_string(c.latencyMs),
                          "--flash-in", work_ / "flash-in.bin", "--report", work_ / "report.json"});
        ChildProcess device(arguments);
        const auto portLine = device.ReadLine(ChildProcess::Stream::Out, Clock::now() + 10s);
        if (!portLine || portLine->rfind("PORT ", 0) != 0) {
            throw std::runtime_error("lumetra-sim did not start");
        }
        const std::unique_ptr<TIOObject> io = TIOObject::CreateLink(portLine->substr(5));
        if (!io) {
            throw std::runtime_error("cannot open " + portLine->substr(5));
        }
        const std::string expected = image_.substr(0, std::size_t(c.pages) * FlashPageSize);

        std::vector<double> reads, floors, ratios, processors, floorProcessors;
        Figures figures;
        figures.model = ModelSeconds(c);
        for (int run = 0; run < runs_; ++run) {
            QuietObserver observer;
            ReadResult result{ReadEnd::Read, {}};
            const Timing read = Timed([&] {
                if (!ConnectMonitor(*io)) {
                    throw std::runtime_error("the handshake got no answer");
                }
                result = ReadPages(*io, observer, FlashAddress, c.pages);
            });
            if (result.End != ReadEnd::Read || result.Bytes != expected || result.Retries != 0) {
                throw std::runtime_error("the read did not give the flash whole at once");
            }
            std::string floorBytes;
            const Timing floor = Timed([&] { floorBytes = FloorRead(*io, c.pages); });
            if (floorBytes != expected) {
                throw std::runtime_error("the floor's read differs from the flash");
            }
            reads.push_back(read.wall);
            floors.push_back(floor.wall);
            ratios.push_back((read.wall - floor.wall) / figures.model);
            processors.push_back(read.cpu / read.wall);
            floorProcessors.push_back(floor.cpu / floor.wall);
        }
        io->Close();
        device.Signal(SIGTERM);
        device.Wait(Clock::now() + 10s);
        CheckNothingWritten();
        figures.read = SpreadOf(reads);
        figures.floor = SpreadOf(floors);
        figures.ratio = SpreadOf(ratios);
        figures.processor = SpreadOf(processors);
        figures.floorProcessor = SpreadOf(floorProcessors);
        return figures;
    }

  private:
    // The device saw handshakes and read-words only.
    void CheckNothingWritten() const {
        const auto report = nlohmann::json::parse(test::ReadText(work_ / "report.json"));
        const auto& counts = report["command_counts"];
        if (counts["W"] != 0 || counts["S"] != 0 || counts["G"] != 0 ||
            !report["deviations"].empty()) {
            throw std::runtime_error("the device saw more than reads: " + counts.dump());
        }
    }

    fs::path work_;
    std::string sim_;
    int runs_;
    int pages_;  // at most this many pages in each case; 0: as the case says
    std::string image_;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    int pages = 0;
    std::string results, commit = "unknown";
    CLI::App app{"Reads the flash back from lumetra-sim at 115,200 baud and times it."};
    app.add_option("--runs", runs, "runs of each case (medians shown)")->check(CLI::Range(1, 20));
    app.add_option("--pages", pages, "at most N pages in each case, for a quick look")
        ->check(CLI::Range(1, FlashPages));
    app.add_option("--results", results, "also write the table, dated, to this file");
    app.add_option("--commit", commit, "the commit measured, for --results");
    CLI11_PARSE(app, argc, argv);

    try {
        const std::string load = LoadAverage();
        const Workspace workspace("read-bench");
        fs::create_directory(workspace.Root() / "run");
        fs::permissions(workspace.Root() / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (workspace.Root() / "run").c_str(), 1);
        Bench bench(workspace.Root(), LUMETRA_SIM_PATH, runs, pages);

        std::string table =
            "| link | answers held | pages | M_read s | T s | T_floor s | (T − T_floor) / M_read "
            "| goal | processor | goal | the floor's processor | whole flash at this latency |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
        std::printf("%s", table.c_str());
        for (const Case& c : Cases) {
            const Figures f = bench.Measure(c);
            const int measured = pages > 0 ? std::min(c.pages, pages) : c.pages;
            const bool holds = f.ratio.median <= 0.02 && f.processor.median <= 0.02;
            const double whole = f.read.median * FlashPages / measured;
            std::string row =
                std::string("| ") + (c.transport == Transport::Pty ? "pty" : "pipe") + " | " +
                std::to_string(c.latencyMs) + " ms | " + std::to_string(measured) + " | " +
                Number(f.model, 2) + " | " + Format(f.read, 2) + " | " + Format(f.floor, 2) +
                " | " + Format(f.ratio, 4) + " | ≤ 0.02 | " + Format(f.processor, 2, 100) +
                " % | ≤ 2 % " + (holds ? "(holds)" : "(**missed**)") + " | " +
                Format(f.floorProcessor, 2, 100) + " % | " + Number(whole, 1) + " s |\n";
            std::printf("%s", row.c_str());
            table += row;
            std::fflush(stdout);
        }
        if (!results.empty()) {
            const std::string date = MeasuredAt();
            std::ofstream out(results);
            out << "# Read benchmark: results\n\n"
                << "Measured " << date << " at commit " << commit << " by `read_bench --runs "
                << runs << "`, load average " << load << " before the run.\n\n"
                << table;
            if (!out) {
                throw std::runtime_error("cannot write " + results);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "read_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
