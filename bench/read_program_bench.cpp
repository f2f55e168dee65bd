// read_program_bench: the whole flash and the page sums read from a paced lumetra-sim (115,200
// baud over a pty) through our reading program, against the wire model M_stub of each (the
// handshake, the preparation, the program's upload, every byte the program sends and the host
// answers), with answers held 0 ms and 16 ms as a USB adapter's latency timer holds them.
// Prints one table, and with --results writes it with the date and the commit.

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "bench/quiet_observer.h"
#include "bench/stats.h"
#include "bench/workspace.h"
#include "link/io_object.h"
#include "protocol/flash_reader.h"
#include "protocol/reader_image.h"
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

struct Case {
    ReadWhat what;
    unsigned latencyMs;
};

constexpr Case Cases[] = {
    {ReadWhat::Flash, 0},
    {ReadWhat::PageSums, 0},
    {ReadWhat::Flash, 16},
    {ReadWhat::PageSums, 16},
};

// Every byte on the line both ways, and the waits that are not the line's: the handshake's two
// pauses (1 ms and 10 ms), and the latency once for each answer the host waits for before it
// sends again (LF CR, the register read, 'C', three ACKs and the final one, 'R', then the
// stream or the sums, which come without a stop).
double ModelSeconds(const Case& c) {
    const double handshake = 3 + 2 + 2;
    const double preparation = 3 * 19 + 12 + 4 + 19;
    const double packets = static_cast<double>((ReaderImage.size() + 127) / 128);
    const double upload = 19 + 1 + packets * (133 + 1) + 1 + 1;
    const double start = 10 + 1;
    const double answer = c.what == ReadWhat::Flash ? 1 + FlashPages * (256 + 4) : 1 + 2052;
    const double end = 1;
    const double waits = 0.001 + 0.010 + (6 + packets) * c.latencyMs / 1000.0;
    return (handshake + preparation + upload + start + answer + end) * ByteTime + waits;
}

struct Figures {
    Spread time, ratio, processor;
    double model = 0;
};

class Bench {
  public:
    Bench(const fs::path& work, std::string sim, int runs) : work_(work), sim_(std::move(sim)) {
        runs_ = runs;
        const auto image = test::SampleImageBytes(FlashSize);
        image_.assign(image.begin(), image.end());
        std::ofstream(work_ / "flash-in.bin", std::ios::binary) << image_;
    }

    Figures Measure(const Case& c) {
        ChildProcess device({sim_, "--pty", "--baud", "115200", "--latency-ms",
                             std::to_string(c.latencyMs), "--flash-in", work_ / "flash-in.bin",
                             "--report", work_ / "report.json"});
        const auto portLine = device.ReadLine(ChildProcess::Stream::Out, Clock::now() + 10s);
        if (!portLine || portLine->rfind("PORT ", 0) != 0) {
            throw std::runtime_error("lumetra-sim did not start");
        }
        std::vector<double> times, ratios, processors;
        Figures figures;
        figures.model = ModelSeconds(c);
        for (int run = 0; run < runs_; ++run) {
            const double cpu = ProcessorSeconds();
            const auto start = Clock::now();
            ReadResult result{ReadEnd::Read, {}};
            {
                const std::unique_ptr<TIOObject> io = TIOObject::CreateLink(portLine->substr(5));
                if (!io) {
                    throw std::runtime_error("cannot open " + portLine->substr(5));
                }
                QuietObserver observer;
                result = ReadCalculator(*io, observer, {c.what, false});
            }
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            const bool exact = c.what == ReadWhat::Flash ? result.Bytes == image_
                                                         : result.Sums == PageSums(image_);
            if (result.End != ReadEnd::Read || !result.ByReader || !exact ||
                result.PagesAskedAgain != 0) {
                throw std::runtime_error("the reading program did not give the flash at once");
            }
            times.push_back(wall);
            ratios.push_back(wall / figures.model);
            processors.push_back((ProcessorSeconds() - cpu) / wall);
            // The program's reset brings the monitor back before the next run.
            std::this_thread::sleep_for(200ms);
        }
        device.Signal(SIGTERM);
        device.Wait(Clock::now() + 10s);
        CheckNothingProgrammed();
        figures.time = SpreadOf(times);
        figures.ratio = SpreadOf(ratios);
        figures.processor = SpreadOf(processors);
        return figures;
    }

  private:
    void CheckNothingProgrammed() const {
        const auto report = nlohmann::json::parse(test::ReadText(work_ / "report.json"));
        if (report["page_commands"]["count"] != 0 || !report["final_command"].is_null() ||
            !report["deviations"].empty()) {
            throw std::runtime_error("the device saw more than a read: " +
                                     report["deviations"].dump());
        }
    }

    fs::path work_;
    std::string sim_;
    int runs_ = 1;
    std::string image_;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    std::string results, commit = "unknown";
    CLI::App app{
        "Reads the flash and its page sums from lumetra-sim through the reading program "
        "at 115,200 baud and times it."};
    app.add_option("--runs", runs, "runs of each case (medians shown)")->check(CLI::Range(1, 20));
    app.add_option("--results", results, "also write the table, dated, to this file");
    app.add_option("--commit", commit, "the commit measured, for --results");
    CLI11_PARSE(app, argc, argv);

    try {
        const std::string load = LoadAverage();
        const Workspace workspace("read-program-bench");
        Bench bench(workspace.Root(), LUMETRA_SIM_PATH, runs);

        std::string table =
            "| what | answers held | M_stub s | T s | T / M_stub | goal | processor | goal |\n"
            "|---|---|---|---|---|---|---|---|\n";
        std::printf("%s", table.c_str());
        double flashAt0 = 0;
        for (const Case& c : Cases) {
            const Figures f = bench.Measure(c);
            const bool flash = c.what == ReadWhat::Flash;
            if (flash && c.latencyMs == 0) {
                flashAt0 = f.time.median;
            }
            std::string goal;
            bool holds = true;
            if (flash && c.latencyMs == 0) {
                goal = "T / M_stub ≤ 1.03";
                holds = f.ratio.median <= 1.03;
            } else if (flash) {
                goal = "T ≤ 1.05 × T at 0 ms (" + Number(1.05 * flashAt0, 2) + " s)";
                holds = f.time.median <= 1.05 * flashAt0;
            } else {
                goal = c.latencyMs == 0 ? "T ≤ 2.0 s" : "T ≤ 2.5 s";
                holds = f.time.median <= (c.latencyMs == 0 ? 2.0 : 2.5);
            }
            const bool light = f.processor.median <= 0.01;
            std::string row = std::string("| ") + (flash ? "the whole flash" : "the page sums") +
                              " | " + std::to_string(c.latencyMs) + " ms | " + Number(f.model, 3) +
                              " | " + Format(f.time, 3) + " | " + Format(f.ratio, 3) + " | " +
                              goal + (holds ? " (holds)" : " (**missed**)") + " | " +
                              Format(f.processor, 2, 100) + " % | ≤ 1 % " +
                              (light ? "(holds)" : "(**missed**)") + " |\n";
            std::printf("%s", row.c_str());
            table += row;
            std::fflush(stdout);
        }
        if (!results.empty()) {
            const std::string date = MeasuredAt();
            std::ofstream out(results);
            out << "# Reading program benchmark: results\n\n"
                << "Measured " << date << " at commit " << commit
                << " by `read_program_bench --runs " << runs << "`, load average " << load
                << " before the run. The bare 131,072 bytes take 11.38 s at 115,200 baud.\n\n"
                << table;
            if (!out) {
                throw std::runtime_error("cannot write " + results);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "read_program_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
