// lumetra-cli with several calculators at once: `flash` over several ports and `watch`,
// against simulators started by one lumetra-sim --count (and single ones for `watch`).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/json_output.h"
#include "support/pipe_folder.h"
#include "support/sample_image.h"

using namespace lumetra::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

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
        std::ofstream(dir_ / "os.bin", std::ios::binary) << image_;
    }

    // One lumetra-sim: `args` after its path; its PORT lines.
    std::vector<std::string> StartSims(std::vector<std::string> args, std::size_t count) {
        args.insert(args.begin(), LUMETRA_SIM_PATH);
        const auto err = dir_ / ("sim" + std::to_string(sims_.size()) + ".err");
        sims_.push_back(std::make_unique<ChildProcess>(args, ChildOutputs{.err = err}));
        std::vector<std::string> ports;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string line =
                sims_.back()->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
            EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line << ReadText(err);
            ports.push_back(line.substr(std::min<std::size_t>(5, line.size())));
        }
        return ports;
    }

    // Ends a lumetra-sim (all of its simulators) cleanly, so that its files are written.
    void EndSim(std::size_t index) {
        sims_[index]->Signal(SIGTERM);
        EXPECT_TRUE(sims_[index]->Wait(Clock::now() + 10s).has_value()) << "a simulator stays";
    }

    json Report(const std::string& name) { return json::parse(ReadText(dir_ / name)); }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    const std::string image_ = SampleImage();
    std::vector<std::unique_ptr<ChildProcess>> sims_;
};

TEST_F(CliFleet, EachPortIsFlashedAtOnceAndAFailureStopsNoOther) {
    const auto ports = StartSims(
        {"--pty", "--count", "3", "--fault", "3:silent", "--flash-out",
         (dir_ / "flash{n}.bin").string(), "--report", (dir_ / "report{n}.json").string()},
        3);
    ASSERT_EQ(ports.size(), 3u);
    ChildProcess cli({LUMETRA_CLI_PATH, "flash", "--port", ports[0], "--port", ports[1], "--port",
                      ports[2], (dir_ / "os.bin").string()},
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
    EXPECT_NE(err.find(ports[2] + ": error: Unable to connect\n"), std::string::npos) << err;
    EXPECT_NE(err.find(ports[0] + ": waking the boot monitor on " + ports[0]), std::string::npos)
        << err;
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "3 calculators: 2 flashed, 1 failed");
    for (std::size_t i = 0; i < 3; ++i) {
        std::istringstream row(lines[i + 1]);
        std::string port, outcome, seconds, unit, message;
        row >> port >> outcome >> seconds >> unit;
        std::getline(row >> std::ws, message);
        EXPECT_EQ(port, ports[i]) << out;
        EXPECT_EQ(outcome, i < 2 ? "sent" : "monitor") << out;
        EXPECT_GT(std::stod(seconds), 0.0) << out;
        EXPECT_EQ(message, i < 2 ? "" : "Unable to connect") << out;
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
        ChildProcess cli(args, {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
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
    ChildProcess cli({LUMETRA_CLI_PATH, "flash", "--json", "--port", ports[0], "--port", ports[1],
                      (dir_ / "os.bin").string()},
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

TEST_F(CliFleet, WatchFlashesEachArrivalOnceAndLeavesPresentPortsAlone) {
    StartSims({"--pipe", "QZ41", "--report", (dir_ / "present.json").string()}, 1);
    ChildProcess cli({LUMETRA_CLI_PATH, "watch", "--log", (dir_ / "log.jsonl").string(),
                      (dir_ / "os.bin").string()},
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

    // A calculator plugged in, then the next one on the same cable.
    for (const char* n : {"1", "2"}) {
        SCOPED_TRACE(n);
        const std::size_t sim = sims_.size();
        StartSims(
            {"--pipe", "QZ42", "--flash-out", (dir_ / ("flash" + std::string(n) + ".bin")).string(),
             "--report", (dir_ / ("report" + std::string(n) + ".json")).string()},
            1);
        const std::size_t count = static_cast<std::size_t>(std::stoi(n));
        ASSERT_EQ(logged(count, 30s).size(), count) << ReadText(dir_ / "cli.err");
        // Not again while it stays.
        EXPECT_EQ(logged(count + 1, 2s).size(), count);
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
    for (const std::string& line : Lines(ReadText(dir_ / "log.jsonl"))) {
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
