// lumetra-cli with several calculators at once: `flash` over several ports and `watch`,
// against simulators started by one lumetra-sim --count (and single ones for `watch`).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/json_output.h"
#include "support/pipe_folder.h"
#include "support/sample_image.h"
#include "support/test_user.h"

using namespace lumetra::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

// The fingerprint as sha256sum gives it.
std::string Sha256sum(const fs::path& file) {
    // The single quotes keep the shell from splitting or expanding the path. They hold only for a
    // path without a single quote in it, so the tests hash os.bin and not the copy with an
    // apostrophe in its name.
    const std::string command = "sha256sum '" + file.string() + "'";
    // The pclose deleter reaps the child on every return. A unique_ptr skips its deleter for a
    // null pointer, so a failed popen never reaches pclose.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char line[200] = {};
    if (!pipe || std::fgets(line, sizeof line, pipe.get()) == nullptr) {
        // This text can equal no fingerprint, so the comparison in the test fails and shows the
        // reason.
        return "sha256sum failed";
    }
    // SHA-256 is 32 bytes, thus 64 hex digits at the start of the line. The digits come before the
    // file name, so a path too long for the buffer cuts off only the name.
    return std::string(line).substr(0, 64);
}

// A closing newline adds no empty line: "a\nb\n" gives two lines and "" gives none. Blank lines in
// between are kept and count, which matters to the tests that expect an exact number of lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class CliFleet : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("LUMETRA_PORT");
        user_.Give(folder_);
        std::ofstream(dir_ / "os.bin", std::ios::binary) << image_;
    }

    // One lumetra-sim: `args` after its path; its PORT lines.
    std::vector<std::string> StartSims(std::vector<std::string> args, std::size_t count) {
        args.insert(args.begin(), LUMETRA_SIM_PATH);
        const auto err = dir_ / ("sim" + std::to_string(sims_.size()) + ".err");
        sims_.push_back(
            std::make_unique<ChildProcess>(user_.Simulator(args), ChildOutputs{.err = err}));
        std::vector<std::string> ports;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string line =
                sims_.back()->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
            EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line << ReadText(err);
            ports.push_back(line.substr(std::min<std::size_t>(5, line.size())));
            user_.Offered(ports.back());
        }
        return ports;
    }

    // lumetra-cli run to its end within `within`, its outputs in files in the test's folder.
    struct Ended {
        int status = -1;
        std::string out, err;
    };
    Ended RunCli(const std::vector<std::string>& args, Clock::duration within = 40s) {
        std::vector<std::string> argv = {LUMETRA_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess cli(user_.Command(argv), {.out = dir_ / "run.out", .err = dir_ / "run.err"});
        const auto end = cli.Wait(Clock::now() + within);
        return {end ? end->status : -1, ReadText(dir_ / "run.out"), ReadText(dir_ / "run.err")};
    }

    // Ends a lumetra-sim (all of its simulators) cleanly, so that its files are written.
    void EndSim(std::size_t index) {
        // The index is the order of the StartSims calls, not a calculator's number: one process
        // started with --count 3 is a single entry. An ended process stays in sims_, so later
        // indexes do not shift.
        sims_[index]->Signal(SIGTERM);
        EXPECT_TRUE(sims_[index]->Wait(Clock::now() + 10s).has_value()) << "a simulator stays";
    }

    // Call this after EndSim. An empty or half-written file makes parse throw, which ends the test
    // as failed.
    json Report(const std::string& name) { return json::parse(ReadText(dir_ / name)); }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    // Whom lumetra-cli runs as, and an emulator: an unprivileged user of the group dialout.
    const TestUser user_;
    const std::string image_ = SampleImage();
    std::vector<std::unique_ptr<ChildProcess>> sims_;
};

TEST_F(CliFleet, EachPortIsFlashedAtOnceAndAFailureStopsNoOther) {
    const auto ports = StartSims(
        {"--pty", "--count", "3", "--fault", "3:silent", "--flash-out",
         (dir_ / "flash{n}.bin").string(), "--report", (dir_ / "report{n}.json").string()},
        3);
    ASSERT_EQ(ports.size(), 3u);
    ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "flash", "--port", ports[0], "--port",
                                    ports[1], "--port", ports[2], (dir_ / "os.bin").string()}),
                     {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
    const auto end = cli.Wait(Clock::now() + 40s);
    ASSERT_TRUE(end.has_value()) << "lumetra-cli did not end";
    const std::string out = ReadText(dir_ / "cli.out"), err = ReadText(dir_ / "cli.err");
    EXPECT_EQ(end->status, 7) << err;
    EndSim(0);

    for (const char* n : {"1", "2"}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(ReadText(dir_ / ("flash" + std::string(n) + ".bin")) == image_)
            << "the flash differs from the image";
        const json report = Report("report" + std::string(n) + ".json");
        EXPECT_EQ(report["deviations"], json::array()) << report["deviations"].dump(1);
        EXPECT_EQ(report["page_commands"]["count"], 512);
    }
    EXPECT_EQ(Report("report3.json")["page_commands"]["count"], 0);

    // Off a terminal every line names its port; the summary lists the ports in their order.
    EXPECT_NE(
        err.find(ports[2] + ": error: the boot monitor on " + ports[2] + " does not answer\n"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find(ports[0] + ": waking the boot monitor on " + ports[0]), std::string::npos)
        << err;
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 9u) << out;
    EXPECT_EQ(lines[0], "3 calculators: 2 flashed, 1 failed");
    EXPECT_EQ(lines[1], "image sha256 " + Sha256sum(dir_ / "os.bin"));
    for (std::size_t i = 0; i < 3; ++i) {
        std::istringstream row(lines[i + 2]);
        std::string port, outcome, seconds, unit, message;
        row >> port >> outcome >> seconds >> unit;
        std::getline(row >> std::ws, message);
        EXPECT_EQ(port, ports[i]) << out;
        EXPECT_EQ(outcome, i < 2 ? "sent" : "monitor") << out;
        EXPECT_GT(std::stod(seconds), 0.0) << out;
        EXPECT_EQ(message, i < 2 ? "" : "the boot monitor on " + ports[2] + " does not answer")
            << out;
    }
}

TEST_F(CliFleet, SeveralPortsRefuseTraceAndAPortNamedTwice) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {"--trace", {"--trace", "--port", "QZ01", "--port", "QZ02"}, "--trace shows the bytes"},
        {"twice", {"--port", "QZ01", "--port", "QZ01"}, "--port QZ01 is named twice"},
        {"--all beside --port", {"--all", "--port", "QZ01"}, "excludes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {LUMETRA_CLI_PATH, "flash"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back((dir_ / "os.bin").string());
        ChildProcess cli(user_.Command(args), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 1);
        EXPECT_NE(ReadText(dir_ / "cli.err").find(c.line), std::string::npos)
            << ReadText(dir_ / "cli.err");
    }
}

TEST_F(CliFleet, InterruptsStopEveryDownloadAfterItsPageWithOneWarning) {
    const auto ports = StartSims({"--pty", "--count", "2", "--program-ms", "3", "--report",
                                  (dir_ / "report{n}.json").string()},
                                 2);
    ASSERT_EQ(ports.size(), 2u);
    ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "flash", "--json", "--port", ports[0],
                                    "--port", ports[1], (dir_ / "os.bin").string()}),
                     {.err = dir_ / "cli.err"});
    JsonOutput output(cli);
    // Both in their page stream.
    std::set<std::string> streaming;
    for (json object = output.Next(); !object.is_null() && streaming.size() < 2;
         object = output.Next()) {
        if (object["event"] == "page" && object["page"] >= 20) {
            streaming.insert(object["port"].get<std::string>());
        }
    }
    ASSERT_EQ(streaming.size(), 2u) << ReadText(dir_ / "cli.err");
    cli.Signal(SIGINT);
    const auto deadline = Clock::now() + 5s;
    while (ReadText(dir_ / "cli.err").find("warning:") == std::string::npos &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    cli.Signal(SIGINT);
    while (!output.Next().is_null()) {
    }
    const auto end = cli.Wait(Clock::now() + 10s);
    ASSERT_TRUE(end.has_value());
    const std::string err = ReadText(dir_ / "cli.err");
    EXPECT_EQ(end->status, 130) << err;
    EXPECT_EQ(err.find("warning:"), err.rfind("warning:")) << "one warning for all: " << err;

    std::map<std::string, json> ends;
    for (const json& object : output.Objects()) {
        ASSERT_TRUE(object.contains("port")) << object.dump();
        if (object["event"] == "end") {
            ends[object["port"].get<std::string>()] = object;
        }
    }
    ASSERT_EQ(ends.size(), 2u);
    EndSim(0);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(ports[i]);
        const json& last = ends[ports[i]];
        EXPECT_EQ(last["status"], 130);
        EXPECT_EQ(last["outcome"], "interrupted");
        const int taken = last["pages_written"].get<int>();
        EXPECT_GE(taken, 20);
        EXPECT_LT(taken, 512);
        EXPECT_NE(err.find(ports[i] + ": interrupted after page " + std::to_string(taken) +
                           " of 512: the flash is partly written"),
                  std::string::npos)
            << err;
        EXPECT_EQ(Report("report" + std::to_string(i + 1) + ".json")["page_commands"]["count"],
                  taken);
    }
}

// Off a terminal, and with --quiet, watch keeps a station's journal: one line for each finished
// calculator and, under a failure's, the lines that name its cause; no steps, no pages. A log
// that cannot be written to is said once, and the station goes on.
TEST_F(CliFleet, WatchOffATerminalWritesOneLinePerCalculator) {
    const std::vector<std::vector<std::string>> options = {{}, {"--quiet", "--log", "/dev/full"}};
    int pipe = 90;
    for (const std::vector<std::string>& extra : options) {
        SCOPED_TRACE(extra.empty() ? "plain" : "quiet");
        const std::string good = "QZ" + std::to_string(++pipe),
                          silent = "QZ" + std::to_string(++pipe);
        const std::size_t first = sims_.size();
        StartSims({"--pipe", good}, 1);
        StartSims({"--pipe", silent, "--fault", "silent"}, 1);
        std::vector<std::string> argv = {LUMETRA_CLI_PATH, "watch", "--include-present"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back((dir_ / "os.bin").string());
        ChildProcess cli(user_.Command(argv), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        const auto journal = [&] {
            return ReadText(dir_ / "cli.err") + ReadText(dir_ / "cli.out");
        };
        const auto deadline = Clock::now() + 40s;
        while ((journal().find(good + ": sent in ") == std::string::npos ||
                journal().find(silent + ": monitor in ") == std::string::npos) &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        cli.Signal(SIGTERM);
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 7) << journal();
        std::vector<std::string> goods, silents;
        for (const std::string& line : Lines(journal())) {
            if (line.starts_with(good + ": ")) {
                goods.push_back(line);
            } else if (line.starts_with(silent + ": ")) {
                silents.push_back(line.substr(silent.size() + 2));
            }
        }
        ASSERT_EQ(goods.size(), 1u) << journal();
        EXPECT_NE(goods[0].find("; identity -, sha256 "), std::string::npos) << goods[0];
        ASSERT_EQ(silents.size(), 5u) << journal();
        EXPECT_TRUE(silents[0].starts_with("monitor in ")) << silents[0];
        EXPECT_NE(silents[0].find(" (the boot monitor on " + silent +
                                  " does not answer); identity -, sha256 "),
                  std::string::npos)
            << silents[0];
        EXPECT_EQ(silents[1], "no answer from the boot monitor on " + silent + " (3 attempts):");
        EXPECT_EQ(silents[2], "  is the calculator in its boot monitor?");
        const std::string said = ReadText(dir_ / "cli.err");
        if (!extra.empty()) {
            EXPECT_NE(said.find("error: cannot write to /dev/full: "), std::string::npos) << said;
            EXPECT_EQ(said.find("/dev/full"), said.rfind("/dev/full")) << "said once: " << said;
        }
        EndSim(first);
        EndSim(first + 1);
    }
}

TEST_F(CliFleet, WatchFlashesEachArrivalOnceAndLeavesPresentPortsAlone) {
    StartSims({"--pipe", "QZ41", "--report", (dir_ / "present.json").string()}, 1);
    ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "watch", "--log",
                                    (dir_ / "log.jsonl").string(), (dir_ / "os.bin").string()}),
                     {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
    const auto watching = [&] {
        return ReadText(dir_ / "cli.err").find("watching for calculators") != std::string::npos;
    };
    const auto logged = [&](std::size_t lines, Clock::duration within) {
        const auto deadline = Clock::now() + within;
        while (Lines(ReadText(dir_ / "log.jsonl")).size() < lines && Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        return Lines(ReadText(dir_ / "log.jsonl"));
    };
    for (const auto deadline = Clock::now() + 10s; !watching() && Clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(watching()) << ReadText(dir_ / "cli.err");

    // A calculator plugged in, then the next one on the same cable; between them logrotate
    // renames the log, and the next line starts a new one.
    for (const char* n : {"1", "2"}) {
        SCOPED_TRACE(n);
        const std::size_t sim = sims_.size();
        StartSims(
            {"--pipe", "QZ42", "--flash-out", (dir_ / ("flash" + std::string(n) + ".bin")).string(),
             "--report", (dir_ / ("report" + std::string(n) + ".json")).string()},
            1);
        ASSERT_EQ(logged(1, 30s).size(), 1u) << ReadText(dir_ / "cli.err");
        // Not again while it stays.
        EXPECT_EQ(logged(2, 2s).size(), 1u);
        if (std::string(n) == "1") {
            fs::rename(dir_ / "log.jsonl", dir_ / "log.jsonl.1");
        }
        EndSim(sim);
        EXPECT_EQ(Report("report" + std::string(n) + ".json")["page_commands"]["count"], 512);
        EXPECT_TRUE(ReadText(dir_ / ("flash" + std::string(n) + ".bin")) == image_);
        // Long enough for watch to see the port gone.
        std::this_thread::sleep_for(700ms);
    }
    cli.Signal(SIGINT);
    const auto end = cli.Wait(Clock::now() + 10s);
    ASSERT_TRUE(end.has_value());
    const std::string err = ReadText(dir_ / "cli.err");
    EXPECT_EQ(end->status, 0) << err;
    const auto rotated = Lines(ReadText(dir_ / "log.jsonl.1"));
    auto lines = Lines(ReadText(dir_ / "log.jsonl"));
    EXPECT_EQ(rotated.size(), 1u);
    EXPECT_EQ(lines.size(), 1u) << "the line after the rename went to the renamed log";
    lines.insert(lines.end(), rotated.begin(), rotated.end());
    for (const std::string& line : lines) {
        const json object = json::parse(line);
        EXPECT_EQ(object["port"], "QZ42");
        EXPECT_EQ(object["outcome"], "sent");
        EXPECT_EQ(object["status"], 0);
    }
    EXPECT_NE(err.find("QZ42: sent in "), std::string::npos) << err;
    EXPECT_NE(err.find("done 2, failed 0, in progress 0"), std::string::npos) << err;
    EndSim(0);
    EXPECT_EQ(Report("present.json")["bytes_received"], 0) << "a port there at the start";
}

}  // namespace

namespace {

// An environment variable set for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the variable is changed, because setenv and
        // unsetenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A copy would restore the variable a second time, at the end of another scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // The optional tells a variable that was unset from one that was set to an empty text, and
        // each is put back as it was.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

// An emulator pipe has no USB identity: with --match (or $LUMETRA_MATCH) it is never chosen,
// never opened; a port named with --port is taken as named.
TEST_F(CliFleet, MatchLeavesEveryOtherPortUnopened) {
    StartSims({"--pipe", "QZ51", "--report", (dir_ / "other.json").string()}, 1);
    const std::string image = (dir_ / "os.bin").string();
    const std::string noneMatches = "error: no USB serial adapter matches --match";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* matchEnv;  // LUMETRA_MATCH; nullptr: unset
        const char* portEnv;   // LUMETRA_PORT
        int status;
        const std::string error;
    };
    const Case cases[] = {
        {"AllMatching",
         {"flash", "--all", "--match", "0403:6001", image},
         nullptr,
         nullptr,
         1,
         noneMatches},
        {"DefaultChoice",
         {"flash", "--match", "0403:6001:*", image},
         nullptr,
         nullptr,
         1,
         noneMatches},
        {"FromTheEnvironment",
         {"flash", "--all", image},
         "0403:6001, 1a86:7523",
         nullptr,
         1,
         noneMatches},
        {"BeforeLumetraPort", {"flash", image}, "0403:6001", "QZ51", 1, noneMatches},
        {"OneIdentityAUse",
         {"flash", "--match", "0403:6001", image, "--quiet"},
         nullptr,
         nullptr,
         1,
         noneMatches},
        {"QuotedSerialInTheEnvironment",
         {"flash", image},
         "0403:6001:'A1 B,2' \"1a86:7523:it's\"",
         nullptr,
         1,
         noneMatches},
        {"OpenQuoteInTheEnvironment",
         {"flash", image},
         "0403:6001:'A1 B",
         nullptr,
         1,
         "error: LUMETRA_MATCH: a quote is left open"},
        {"BadText",
         {"flash", "--all", "--match", "0403", image},
         nullptr,
         nullptr,
         1,
         "--match: '0403' is not VID:PID[:SERIAL]"},
        {"BadEnvironment",
         {"flash", image},
         "0403:6001 QZ51",
         nullptr,
         1,
         "error: LUMETRA_MATCH: 'QZ51' is not VID:PID[:SERIAL]"},
        {"BadTextForWatch",
         {"watch", "--match", "0403:6001:", image},
         nullptr,
         nullptr,
         1,
         "--match: '0403:6001:' is not VID:PID[:SERIAL]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv match("LUMETRA_MATCH", c.matchEnv), port("LUMETRA_PORT", c.portEnv);
        const Ended run = RunCli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    {
        // watch with --match: the pipe there at the start is not taken, nor one that comes.
        ChildProcess cli(
            user_.Command({LUMETRA_CLI_PATH, "watch", "--include-present", "--match", "0403:6001",
                           "--log", (dir_ / "log.jsonl").string(), image}),
            {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        StartSims({"--pipe", "QZ52", "--report", (dir_ / "arrived.json").string()}, 1);
        std::this_thread::sleep_for(2500ms);  // a settled arrival is started within 1.25 s
        cli.Signal(SIGINT);
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 0) << ReadText(dir_ / "cli.err");
        EXPECT_EQ(ReadText(dir_ / "log.jsonl"), "");
        EndSim(1);
        EXPECT_EQ(Report("arrived.json")["bytes_received"], 0);
    }
    EndSim(0);
    EXPECT_EQ(Report("other.json")["bytes_received"], 0) << "a port that does not match";

    // --port is taken as named, whatever --match says.
    StartSims({"--pipe", "QZ53", "--flash-out", (dir_ / "named.bin").string()}, 1);
    const Ended named = RunCli({"flash", "--port", "QZ53", "--match", "0403:6001", image});
    EXPECT_EQ(named.status, 0) << named.err;
    EndSim(2);
    EXPECT_TRUE(ReadText(dir_ / "named.bin") == image_);
}

// Ports asked for as several end as several do, however many were found: --all that finds one
// silent calculator gives the summary, the retry command and status 7. An interrupt while
// several calculators are still being woken stops them all at once, not after the link's wait.
TEST_F(CliFleet, SeveralPortsEndAsSeveralAndStopAtOnceBeforeTheirLoaders) {
    StartSims({"--pipe", "QZ81", "--fault", "silent"}, 1);
    const Ended all = RunCli({"flash", "--all", (dir_ / "os.bin").string()});
    EXPECT_EQ(all.status, 7) << all.err;
    const auto lines = Lines(all.out);
    ASSERT_GE(lines.size(), 3u) << all.out;
    EXPECT_EQ(lines[0], "1 calculator: 0 flashed, 1 failed");
    EXPECT_NE(all.out.find("then run:\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("--port QZ81"), std::string::npos) << all.out;

    StartSims({"--pipe", "QZ82", "--fault", "silent"}, 1);
    ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "flash", "--json", "--port", "QZ81", "--port",
                                    "QZ82", (dir_ / "os.bin").string()}),
                     {.err = dir_ / "cli.err"});
    JsonOutput output(cli);
    std::set<std::string> waking;
    for (json object = output.Next(); !object.is_null() && waking.size() < 2;
         object = output.Next()) {
        if (object["event"] == "phase") {
            waking.insert(object["port"].get<std::string>());
        }
    }
    ASSERT_EQ(waking.size(), 2u) << ReadText(dir_ / "cli.err");
    const auto signalled = Clock::now();
    cli.Signal(SIGINT);
    while (!output.Next().is_null()) {
    }
    const auto end = cli.Wait(Clock::now() + 10s);
    ASSERT_TRUE(end.has_value());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 0.6) << "at once";
    EXPECT_EQ(end->status, 130) << ReadText(dir_ / "cli.err");
    std::set<std::string> stopped;
    for (const json& object : output.Objects()) {
        if (object["event"] == "end") {
            EXPECT_EQ(object["outcome"], "interrupted") << object.dump();
            stopped.insert(object["port"].get<std::string>());
        }
    }
    EXPECT_EQ(stopped, (std::set<std::string>{"QZ81", "QZ82"}));
    const std::string err = ReadText(dir_ / "cli.err");
    for (const char* port : {"QZ81", "QZ82"}) {
        EXPECT_NE(err.find(std::string(port) +
                           ": interrupted before the flash loader was started: nothing was "
                           "written to the flash\n"),
                  std::string::npos)
            << err;
    }
}

// After a run with a silent calculator the summary ends with what it needs and the command that
// tries it again; run as printed, that command flashes it and touches no other. Every record of
// the run names the image by its SHA-256.
TEST_F(CliFleet, TheRetryCommandFlashesJustTheFailedPort) {
    // The second calculator ignores the first three wake-ups: all of the first run's attempts.
    const auto ports = StartSims(
        {"--pty", "--count", "3", "--fault", "2:monitor-silent=3", "--flash-out",
         (dir_ / "flash{n}.bin").string(), "--report", (dir_ / "report{n}.json").string()},
        3);
    ASSERT_EQ(ports.size(), 3u);
    const std::string sha256 = Sha256sum(dir_ / "os.bin");
    // A log and an image whose names a shell would split or expand.
    const fs::path image = dir_ / "it's a $HOME image.bin";
    fs::copy_file(dir_ / "os.bin", image);
    const fs::path log = dir_ / "class log.jsonl";
    const Ended first = RunCli({"flash", "--expect-sha256", sha256, "--log", log.string(), "--port",
                                ports[0], "--port", ports[1], "--port", ports[2], image.string()});
    EXPECT_EQ(first.status, 7) << first.err;
    const auto lines = Lines(first.out);
    ASSERT_EQ(lines.size(), 9u) << first.out;
    EXPECT_EQ(lines[1], "image sha256 " + sha256);
    EXPECT_EQ(lines[5], "to try the failed calculators again:");
    EXPECT_EQ(lines[6],
              "  " + ports[1] +
                  ": nothing was written: check that the calculator is in its boot "
                  "monitor (reset it into the boot monitor after an interrupted download)");
    EXPECT_EQ(lines[7], "then run:");
    const std::string retry = lines[8].substr(2);

    ChildProcess shell(user_.Command({"/bin/sh", "-c", retry}),
                       {.out = dir_ / "retry.out", .err = dir_ / "retry.err"});
    const auto end = shell.Wait(Clock::now() + 40s);
    ASSERT_TRUE(end.has_value()) << retry;
    EXPECT_EQ(end->status, 0) << retry << "\n" << ReadText(dir_ / "retry.err");
    EndSim(0);
    for (const int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(ReadText(dir_ / ("flash" + std::to_string(n) + ".bin")) == image_);
        EXPECT_EQ(Report("report" + std::to_string(n) + ".json")["page_commands"]["count"], 512)
            << "each calculator flashed once";
    }
    // Three lines of the run, one of the retry, each with the version, the system and the
    // fingerprint.
    const auto logged = Lines(ReadText(log));
    ASSERT_EQ(logged.size(), 4u);
    const std::vector<std::pair<std::string, int>> expected = {
        {ports[0], 0}, {ports[1], 4}, {ports[2], 0}, {ports[1], 0}};
    for (std::size_t i = 0; i < logged.size(); ++i) {
        const json object = json::parse(logged[i]);
        EXPECT_EQ(object["port"], expected[i].first) << logged[i];
        EXPECT_EQ(object["status"], expected[i].second) << logged[i];
        EXPECT_EQ(object["sha256"], sha256);
        EXPECT_EQ(object["identity"], nullptr) << "a pty is no USB adapter";
        EXPECT_FALSE(object["version"].get<std::string>().empty());
        EXPECT_FALSE(object["system"].get<std::string>().empty());
    }
}

// --expect-sha256 refuses another image before any port is touched, naming both fingerprints;
// the right one (in any case) flashes. The single download's end object and log line carry the
// fingerprint; its terminal lines stay as they were.
TEST_F(CliFleet, ExpectedFingerprintAndTheSingleDownloadsRecord) {
    StartSims({"--pipe", "QZ61", "--report", (dir_ / "refused.json").string()}, 1);
    const std::string sha256 = Sha256sum(dir_ / "os.bin");
    const std::string other(64, 'a');
    const std::string image = (dir_ / "os.bin").string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"flash", "--port", "QZ61", "--expect-sha256", other, image},
             {"flash", "--port", "QZ61", "--json", "--expect-sha256", other, image},
             {"flash", "--all", "--expect-sha256", other, image},
             {"watch", "--include-present", "--expect-sha256", other, image}}) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        const Ended run = RunCli(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("SHA-256 is " + sha256 + ", not " + other), std::string::npos)
            << run.err;
        if (args[3] == "--json") {
            const json end = json::parse(Lines(run.out).back());
            EXPECT_EQ(end["outcome"], "image");
            EXPECT_EQ(end["sha256"], sha256);
        }
    }
    const Ended bad = RunCli({"flash", "--expect-sha256", "abc", image});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("'abc' is not a SHA-256"), std::string::npos) << bad.err;
    EndSim(0);
    EXPECT_EQ(Report("refused.json")["bytes_received"], 0) << "the port was touched";

    StartSims({"--pipe", "QZ62", "--flash-out", (dir_ / "flash.bin").string()}, 1);
    std::string upper = sha256;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const Ended json1 = RunCli({"flash", "--port", "QZ62", "--json", "--expect-sha256", upper,
                                "--log", (dir_ / "one.jsonl").string(), image});
    EXPECT_EQ(json1.status, 0) << json1.err;
    EXPECT_EQ(json::parse(Lines(json1.out).back())["sha256"], sha256);
    const Ended plain =
        RunCli({"flash", "--port", "QZ62", "--log", (dir_ / "one.jsonl").string(), image});
    EXPECT_EQ(plain.status, 0) << plain.err;
    const auto out = Lines(plain.out);
    ASSERT_EQ(out.size(), 1u) << plain.out;
    EXPECT_EQ(out[0].find("sha256"), std::string::npos) << "the terminal's line is unchanged";
    EndSim(1);
    EXPECT_TRUE(ReadText(dir_ / "flash.bin") == image_);
    const auto logged = Lines(ReadText(dir_ / "one.jsonl"));
    ASSERT_EQ(logged.size(), 2u);
    const std::string version = Lines(RunCli({"--version"}).out).at(0);
    for (const std::string& line : logged) {
        const json object = json::parse(line);
        EXPECT_EQ(object["port"], "QZ62");
        EXPECT_EQ(object["event"], "end");
        EXPECT_EQ(object["outcome"], "sent");
        EXPECT_EQ(object["sha256"], sha256);
        EXPECT_EQ(object["identity"], nullptr);
        EXPECT_EQ("lumetra-cli " + object["version"].get<std::string>(), version) << line;
        EXPECT_NE(object["system"].get<std::string>().find(' '), std::string::npos) << line;
    }
}
