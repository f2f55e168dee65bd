// A station for weeks: one `lumetra-cli watch --log` while emulator pipes come and go in the
// pipe folder (each gone before watch would flash it), then through downloads in a row into
// unpaced simulators on pipes, a few at a time, each simulator gone once its host has hung up.
// After each round it reads watch's open descriptors, threads and resident memory. It prints
// them and, with --check, ends with status 1 when the descriptors or threads changed after the
// settling rounds, when the resident memory grew by more than the bound, or when a download did
// not end with its log line saying "sent". With --results it writes them, dated, to a file of
// its own (bench/results-watch.md).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_figures.h"
#include "bench/workspace.h"
#include "support/child_process.h"
#include "support/sample_image.h"

namespace fs = std::filesystem;
using lumetra::bench::Figures;
using lumetra::bench::Read;
using lumetra::bench::Series;
using lumetra::test::ChildProcess;
using lumetra::test::ReadText;
using Clock = ChildProcess::Clock;
using namespace std::chrono_literals;

namespace {

// watch looks every 250 ms and flashes a port that has stayed a second: a pipe that lives less
// than that is seen, and forgotten, without a download.
constexpr auto PipeLife = 400ms;
constexpr auto RoundLimit = 60s;
// An emulator pipe is QZ and two digits: the pipes that come and go take QZ00 to QZ79 in turn,
// the simulators QZ91 on.
constexpr int PipeNames = 80;

// A listening socket in the pipe folder, as an emulator serves one; gone with the object.
class BarePipe {
  public:
    explicit BarePipe(const fs::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0) {
            throw std::runtime_error("cannot serve the pipe " + path.string());
        }
    }
    BarePipe(const BarePipe&) = delete;
    BarePipe& operator=(const BarePipe&) = delete;
    ~BarePipe() {
        ::close(fd_);
        std::error_code ignored;
        fs::remove(path_, ignored);
    }

  private:
    fs::path path_;
    int fd_ = -1;
};

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(file));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// `atOnce` unpaced simulators on the pipes QZ91... until their host hangs up; true once the log
// holds a line for each, all saying "sent".
bool DownloadRound(int atOnce, const fs::path& work, const fs::path& log) {
    const std::size_t before = Lines(log).size();
    ChildProcess sims({LUMETRA_SIM_PATH, "--pipe", "QZ9{n}", "--count", std::to_string(atOnce),
                       "--baud", "0", "--once"},
                      {.out = work / "sims.out", .err = work / "sims.err"});
    const auto deadline = Clock::now() + RoundLimit;
    std::vector<std::string> lines;
    while ((lines = Lines(log)).size() < before + atOnce && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const auto end = sims.Wait(Clock::now() + 10s);
    if (!end || end->status != 0 || lines.size() != before + atOnce) {
        std::fprintf(stderr, "a round ended otherwise: %zu log lines of %d, simulators %s\n%s",
                     lines.size() - before, atOnce, end ? "ended" : "still running",
                     ReadText(work / "sims.err").c_str());
        return false;
    }
    for (std::size_t i = before; i < lines.size(); ++i) {
        if (nlohmann::json::parse(lines[i]).value("outcome", "") != "sent") {
            std::fprintf(stderr, "not sent: %s\n", lines[i].c_str());
            return false;
        }
    }
    return true;
}

// watch's figures between two of its looks: the fewest descriptors and threads of five reads
// 30 ms apart (a look opens a folder or /proc/net/unix for a moment, a download ends its
// thread), with the last resident size. What stays in every read is held.
Figures Between(const std::string& pid) {
    Figures least = Read(pid);
    for (int i = 1; i < 5; ++i) {
        std::this_thread::sleep_for(30ms);
        const Figures at = Read(pid);
        least = {std::min(least.fds, at.fds), std::min(least.threads, at.threads), at.rssKiB};
    }
    return least;
}

std::string Row(const std::string& what, const Figures& at) {
    return "| " + what + " | " + std::to_string(at.fds) + " | " + std::to_string(at.threads) +
           " | " + std::to_string(at.rssKiB) + " KiB |\n";
}

}  // namespace

int main(int argc, char** argv) {
    int pipes = 1000;
    int downloads = 300;
    int atOnce = 4;
    int settle = 2;
    double rssGrowthMiB = 1;
    bool check = false;
    std::string results, commit = "unknown";
    CLI::App app("lumetra-cli watch through pipes that come and go and downloads in a row");
    app.add_option("--pipes", pipes, "emulator pipes that come and go")
        ->check(CLI::Range(0, 100000));
    app.add_option("--downloads", downloads, "then downloads, --at-once at a time")
        ->check(CLI::Range(1, 100000));
    app.add_option("--at-once", atOnce, "pipes and simulators at once")->check(CLI::Range(1, 16));
    app.add_option("--settle", settle, "rounds of downloads before the figures must stay")
        ->check(CLI::Range(1, 100000));
    app.add_option("--rss-growth-mib", rssGrowthMiB, "resident memory allowed to grow after that");
    app.add_flag("--check", check, "status 1 when a figure grew or a download went wrong");
    app.add_option("--results", results, "write the figures to this file");
    app.add_option("--commit", commit, "the commit measured, for --results");
    CLI11_PARSE(app, argc, argv);

    const lumetra::bench::Workspace workspace("watch-soak");
    const fs::path& work = workspace.Root();
    const fs::path runtime = work / "runtime";
    fs::create_directories(runtime / "lumetra-pipe");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(runtime / "lumetra-pipe", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::ofstream(work / "os.bin", std::ios::binary) << lumetra::test::SampleImage();
    const fs::path log = work / "log.jsonl";
    const std::string load = lumetra::bench::LoadAverage();

    ChildProcess watch(
        {LUMETRA_CLI_PATH, "watch", "--log", log.string(), (work / "os.bin").string()},
        {.out = work / "watch.out", .err = work / "watch.err"});
    const std::string pid = std::to_string(watch.Pid());
    for (const auto deadline = Clock::now() + 10s;
         ReadText(work / "watch.err").find("watching for calculators") == std::string::npos;) {
        if (Clock::now() > deadline || !watch.Running()) {
            std::fprintf(stderr, "watch did not start:\n%s", ReadText(work / "watch.err").c_str());
            return 2;
        }
        std::this_thread::sleep_for(20ms);
    }
    const Figures start = Between(pid);

    // Pipes that come and go, --at-once at a time, under names taken in turn.
    Series comeAndGo("watch while pipes come and go", 1);
    const auto pipesStart = Clock::now();
    for (int made = 0; made < pipes;) {
        std::vector<std::unique_ptr<BarePipe>> round;
        for (int i = 0; i < atOnce && made < pipes; ++i, ++made) {
            char name[8];
            std::snprintf(name, sizeof name, "QZ%02d", made % PipeNames);
            round.push_back(std::make_unique<BarePipe>(runtime / "lumetra-pipe" / name));
        }
        std::this_thread::sleep_for(PipeLife);
        round.clear();
        std::this_thread::sleep_for(300ms);  // a look that finds them gone
        comeAndGo.Add(Between(pid));
    }
    const double pipeSeconds = std::chrono::duration<double>(Clock::now() - pipesStart).count();
    const Figures afterPipes = Between(pid);
    const bool noDownloads = Lines(log).empty();

    Series rounds("watch through downloads", settle);
    int failed = 0;
    const auto downloadsStart = Clock::now();
    for (int done = 0; done < downloads; done += atOnce) {
        failed += DownloadRound(std::min(atOnce, downloads - done), work, log) ? 0 : 1;
        std::this_thread::sleep_for(300ms);  // a look that finds the simulators gone
        rounds.Add(Between(pid));
    }
    const double downloadSeconds =
        std::chrono::duration<double>(Clock::now() - downloadsStart).count();
    const Figures end = Between(pid);
    watch.Signal(SIGINT);
    const auto ended = watch.Wait(Clock::now() + 20s);

    std::printf(
        "watch: %d pipes came and went in %.1f s (%s); %d downloads in %.1f s, %d "
        "rounds failed; it ended with status %d\n",
        pipes, pipeSeconds, noDownloads ? "none flashed" : "SOME FLASHED", downloads,
        downloadSeconds, failed, ended ? ended->status : -1);
    const long rssGrowthKiB = static_cast<long>(rssGrowthMiB * 1024);
    bool good = comeAndGo.Report(rssGrowthKiB);
    good = rounds.Report(rssGrowthKiB) && good;
    good = good && failed == 0 && noDownloads && ended && ended->status == 0;
    std::printf("%s\n", good ? "steady" : "NOT steady");

    if (!results.empty()) {
        const std::string date = lumetra::bench::MeasuredAt();
        const Figures& settled = rounds.Samples().at(static_cast<std::size_t>(settle) - 1);
        std::ofstream out(results);
        out << "# A station for weeks\n\nMeasured " << date << " at commit " << commit
            << " by `bench/watch_soak --results` (Release build), on "
            << ::sysconf(_SC_NPROCESSORS_ONLN) << " processors with a load average of " << load
            << " at the start and " << lumetra::bench::LoadAverage()
            << " at the end. One `lumetra-cli watch --log` while " << pipes
            << " emulator pipes came and went, " << atOnce << " at a time, each listening for "
            << std::chrono::milliseconds(PipeLife).count()
            << " ms (gone before watch flashes a port), in " << std::fixed << std::setprecision(1)
            << pipeSeconds << " s; then " << downloads
            << " downloads into unpaced `lumetra-sim --pipe QZ9{n} --count " << atOnce
            << " --once`, a round of " << atOnce << " after the other, in " << downloadSeconds
            << " s; " << failed
            << " rounds failed, and each download's log line said \"sent\". The figures are "
               "watch's, from /proc, each taken once watch has seen the round's pipes go: the "
               "fewest "
               "descriptors and threads of five reads 30 ms apart (a look at the ports holds "
               "one for a moment), and the last resident size.\n\n"
            << "| moment | descriptors | threads | resident |\n|---|---|---|---|\n"
            << Row("watching, before any pipe", start) << Row("after the pipes", afterPipes)
            << Row("after " + std::to_string(settle) + " rounds of downloads", settled)
            << Row("at the end", end) << "\nGoal: flat. " << (good ? "Held" : "Missed")
            << ": descriptors and threads the same after the settling rounds, the resident "
               "memory of the second half of the downloads at most "
            << rssGrowthMiB << " MiB over the first half's.\n";
    }
    return check && !good ? 1 : 0;
}
