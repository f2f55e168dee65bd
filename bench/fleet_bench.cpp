// fleet_bench: lumetra-cli flashing N paced simulators at once (N = 1, 2, 4, 8) over ptys,
// against the time of one: the wall time of all N, lumetra-cli's processor time per device and
// its peak memory. Prints its figures, and with --results writes them, dated, to a file of its
// own (bench/results-fleet.md).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "bench/line_model.h"
#include "bench/stats.h"
#include "bench/workspace.h"
#include "support/child_process.h"
#include "support/sample_image.h"

using namespace lumetra::bench;
using lumetra::test::ChildProcess;
using lumetra::test::ReadText;
using Clock = ChildProcess::Clock;
using Stream = ChildProcess::Stream;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 1 must be among them: Results divides every wall time by the median of N = 1.
constexpr int Counts[] = {1, 2, 4, 8};
constexpr auto DownloadLimit = 120s;
const std::string Heading = "# Several calculators at once";

// Both times are lumetra-cli's for all N devices together; Results divides the processor time by
// the count.
struct Figures {
    double wallSeconds, cpuSeconds;
    long peakKiB;
};

// Each simulator must end with the image in its flash and a clean report that counts every
// byte of the protocol.
void CheckDevices(const fs::path& work, int count, const std::string& image) {
    // The numbers run from 1 to count, to match the names that the simulator makes from {n} in its
    // file arguments.
    for (int n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        if (ReadText(work / ("flash" + number + ".bin")) != image) {
            throw std::runtime_error("simulator " + number + "'s flash does not hold the image");
        }
        const auto report = nlohmann::json::parse(ReadText(work / ("report" + number + ".json")));
        // The exact byte count catches extra traffic, such as a page sent twice, even when the
        // flash came out right.
        if (report["bytes_received"] != HostBytes || report["resets"] != 1 ||
            !report["deviations"].empty()) {
            throw std::runtime_error("simulator " + number +
                                     " did not end as it should: " + report.dump(2));
        }
    }
}

// One `lumetra-cli flash` of `count` paced simulators at once.
Figures FlashAtOnce(int count, const fs::path& work, const fs::path& imagePath,
                    const std::string& image) {
    // A single simulator process serves all the devices and prints one port line for each; {n}
    // keeps their flash and report files apart.
    ChildProcess sims({LUMETRA_SIM_PATH, "--pty", "--count", std::to_string(count), "--once",
                       "--baud", "115200", "--flash-out", work / "flash{n}.bin", "--report",
                       work / "report{n}.json"});
    std::vector<std::string> cli = {LUMETRA_CLI_PATH, "flash"};
    for (int n = 0; n < count; ++n) {
        // Each line gets its own ten seconds. All ports are read before lumetra-cli starts,
        // because they go on its command line.
        const auto line = sims.ReadLine(Stream::Out, Clock::now() + 10s);
        if (!line || line->rfind("PORT ", 0) != 0) {
            throw std::runtime_error("lumetra-sim did not start: " +
                                     sims.ReadRest(Stream::Err, Clock::now() + 1s));
        }
        cli.insert(cli.end(), {"--port", line->substr(5)});
    }
    cli.push_back(imagePath);

    ChildProcess host(cli);
    // One deadline covers the reading and the wait for the end, whatever the count, as the devices
    // are flashed side by side.
    const auto deadline = host.Started() + DownloadLimit;
    std::string errors;
    long peakKiB = 0;
    // Off a terminal lumetra-cli writes a line per step and every 64 pages of each device;
    // the peak is taken at each.
    while (const auto text = host.ReadLine(Stream::Err, deadline)) {
        errors += *text + "\n";
        peakKiB = std::max(peakKiB, host.ResidentPeakKiB());
    }
    const auto end = host.Wait(deadline);
    if (!end || end->status != 0) {
        throw std::runtime_error("lumetra-cli did not flash " + std::to_string(count) +
                                 " simulators:\n" + errors +
                                 host.ReadRest(Stream::Out, Clock::now() + 1s));
    }
    // The simulator must have ended before CheckDevices reads the files it writes.
    const auto simsEnd = sims.Wait(Clock::now() + 10s);
    if (!simsEnd || simsEnd->status != 0) {
        throw std::runtime_error("lumetra-sim did not end cleanly: " +
                                 sims.ReadRest(Stream::Err, Clock::now() + 1s));
    }
    CheckDevices(work, count, image);
    // Wall time runs from the host's start, so starting the simulators is left out.
    return {std::chrono::duration<double>(end->at - host.Started()).count(), end->cpuSeconds,
            peakKiB};
}

std::string Verdict(bool holds) {
    return holds ? "holds" : "misses";
}

std::string Results(const std::map<int, std::vector<Figures>>& runs, int runCount,
                    const std::string& commit, const std::string& loadStart,
                    const std::string& loadEnd) {
    std::vector<double> single;
    for (const Figures& figures : runs.at(1)) {
        single.push_back(figures.wallSeconds);
    }
    const double one = SpreadOf(single).median;
    std::string table =
        "| N | wall time of all N: median (min–max) | T(N) / T(1) (goal ≤ 1.03) | processor "
        "of lumetra-cli per device / T (goal ≤ 1 %) | peak memory (goal ≤ 8 MiB + 1 MiB × N) "
        "|\n|---|---|---|---|---|\n";
    for (const auto& [count, figures] : runs) {
        std::vector<double> wall, ratio, cpu, peak;
        for (const Figures& run : figures) {
            wall.push_back(run.wallSeconds);
            ratio.push_back(run.wallSeconds / one);
            cpu.push_back(run.cpuSeconds / run.wallSeconds / count);
            peak.push_back(static_cast<double>(run.peakKiB) / 1024);
        }
        const Spread ratioSpread = SpreadOf(ratio), cpuSpread = SpreadOf(cpu),
                     peakSpread = SpreadOf(peak);
        table += "| " + std::to_string(count) + " | " + Format(SpreadOf(wall), 2) + " s | " +
                 Format(ratioSpread, 3) + " " + Verdict(ratioSpread.median <= 1.03) + " | " +
                 Format(cpuSpread, 2, 100) + " % " + Verdict(cpuSpread.median <= 0.01) + " | " +
                 Format(peakSpread, 1) + " MiB " + Verdict(peakSpread.max <= 8.0 + count) + " |\n";
    }
    const std::string date = MeasuredAt();
    std::ostringstream text;
    text << Heading << "\n\nMeasured " << date << " at commit " << commit
         << " by `bench/fleet_bench` (Release build), on " << ::sysconf(_SC_NPROCESSORS_ONLN)
         << " processors with a load average of " << loadStart << " at the start and " << loadEnd
         << " at the end; " << runCount
         << " runs of each N, the Ns taken in turn. `lumetra-cli flash` with one `--port` per "
            "simulator of `lumetra-sim --pty --count N --baud 115200 --once`; T runs from its "
            "start to its end, and N = 1 is the single download. Every run checks each "
            "simulator's flash, its report and the "
         << HostBytes << " bytes of the model.\n\n"
         << table;
    return text.str();
}

void WriteResults(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // Also true when the open failed, as the writing then fails too.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Times lumetra-cli flashing 1, 2, 4 and 8 paced simulators at once."};
    int runs = 3;
    std::string results, commit = "unknown";
    // At least one run is needed, or Results would find no N = 1 in the map.
    app.add_option("--runs", runs, "runs of each N")->check(CLI::Range(1, 100));
    app.add_option("--results", results, "also write the figures to this file");
    app.add_option("--commit", commit, "the commit measured, for --results");
    CLI11_PARSE(app, argc, argv);

    try {
        const std::string loadStart = LoadAverage();
        const Workspace workspace("fleet-bench");
        const std::string image = lumetra::test::SampleImage();
        const fs::path imagePath = workspace.Root() / "os.bin";
        // The temporary stream closes with this statement, so the image is written out before the
        // first flash.
        std::ofstream(imagePath, std::ios::binary) << image;

        std::map<int, std::vector<Figures>> figures;
        // Going through all the Ns in each run spreads a slow change in the machine's load over
        // them, instead of letting it fall on one N alone.
        for (int run = 0; run < runs; ++run) {
            for (const int count : Counts) {
                // Shared by the runs of one N; FlashAtOnce checks the files before it returns, so
                // the next run can use the same names.
                const fs::path work = workspace.Root() / ("n" + std::to_string(count));
                fs::create_directories(work);
                // A failed flash throws and ends the benchmark without a table.
                figures[count].push_back(FlashAtOnce(count, work, imagePath, image));
                std::fprintf(stderr, "run %d, N = %d: %.2f s\n", run + 1, count,
                             figures[count].back().wallSeconds);
            }
        }
        // LoadAverage is called here for the end value, after the last run; loadStart was read
        // before the first.
        const std::string text = Results(figures, runs, commit, loadStart, LoadAverage());
        // Printed before the file is written, so the figures survive a failing write.
        std::printf("\n%s", text.c_str());
        if (!results.empty()) {
            WriteResults(results, text);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fleet_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
