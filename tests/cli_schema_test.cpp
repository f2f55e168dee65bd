// Every object that lumetra-cli writes as JSON (--json, ports --json, doctor --json, --log)
// against the schema in data/schema, as people run it: as an unprivileged user in dialout,
// against lumetra-sim on a pty named by a symlink.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/json_output.h"
#include "support/json_schema.h"
#include "support/pipe_folder.h"
#include "support/sample_image.h"
#include "support/test_user.h"

using namespace lumetra;
using namespace lumetra::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

const JsonSchema& Schema() {
    static const JsonSchema schema(LUMETRA_SCHEMA_PATH);
    return schema;
}

std::string Problems(const json& value, const std::string& pointer) {
    std::string said;
    for (const std::string& problem : Schema().Problems(value, pointer)) {
        said += problem + "\n";
    }
    return said;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The validator itself: what the schema asks of an object is asked, not passed over.
TEST(JsonSchema, RefusesWhatTheSchemaDoesNotDescribe) {
    const json phase = {{"event", "phase"}, {"phase", "waking"}, {"attempt", 1}, {"elapsed", 0.5}};
    const auto with = [&](const std::string& key, const json& value) {
        json changed = phase;
        changed[key] = value;
        return changed;
    };
    json noElapsed = phase;
    noElapsed.erase("elapsed");
    const struct {
        const char* name;
        json value;
        bool valid;
    } cases[] = {
        {"a step", phase, true},
        {"a step of several ports", with("port", "ttyUSB0"), true},
        {"no elapsed", noElapsed, false},
        {"elapsed as text", with("elapsed", "0.5"), false},
        {"a negative elapsed", with("elapsed", -1), false},
        {"a step that is none", with("phase", "dreaming"), false},
        {"a field nobody documented", with("extra", 1), false},
        {"an attempt that is not whole", with("attempt", 1.5), false},
        {"no object at all", json::array({phase}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Schema().Problems(c.value, "/$defs/event").empty(), c.valid)
            << Problems(c.value, "/$defs/event");
    }
}

class CliSchema : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("LUMETRA_PORT");
        ::unsetenv("LUMETRA_MATCH");
        user_.Give(folder_);
        const std::vector<std::uint8_t> image = SampleImageBytes();
        std::ofstream(dir_ / "os.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        user_.Give(dir_ / "os.bin");
    }

    // lumetra-sim on a pty behind the link `name` in the test's folder, with `faults`.
    std::string StartSim(const std::string& name, const std::vector<std::string>& faults) {
        std::vector<std::string> args = {LUMETRA_SIM_PATH, "--pty", "--link",
                                         (dir_ / name).string()};
        for (const std::string& fault : faults) {
            args.insert(args.end(), {"--fault", fault});
        }
        sims_.push_back(std::make_unique<ChildProcess>(
            user_.Simulator(args), ChildOutputs{.err = dir_ / (name + "-sim.err")}));
        const std::string line =
            sims_.back()->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
        EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
        user_.Offered(line.substr(std::min<std::size_t>(5, line.size())));
        return (dir_ / name).string();
    }

    void TearDown() override {
        for (auto& sim : sims_) {
            sim->Signal(SIGTERM);
            sim->Wait(Clock::now() + 10s);
        }
    }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    const TestUser user_;
    std::vector<std::unique_ptr<ChildProcess>> sims_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A calculator without faults.
const std::vector<std::string> Plain = {};

// Each command's output, a line at a time (or the one document of ports --json), and the log
// lines of the commands that keep one.
TEST_F(CliSchema, EveryCommandsJsonIsWhatTheSchemaDescribes) {
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> sims;  // one simulator each, with its faults
        std::vector<std::string> args;  // $P0, $P1: the simulators' ports; $DIR: the folder
        int status;
        const char* pointer;                   // what each line of standard output is
        bool oneDocument = false;              // the output is one document, not a line each
        std::vector<std::string> events = {};  // the events that must be among the lines
    } cases[] = {
        {"a download",
         {Plain},
         {"flash", "--json", "--log", "$DIR/log.jsonl", "--port", "$P0", "$DIR/os.bin"},
         0,
         "/$defs/event",
         false,
         {"phase", "page", "end"}},
        {"a silent calculator",
         {{"silent"}},
         {"flash", "--json", "--port", "$P0", "--log", "$DIR/log.jsonl", "$DIR/os.bin"},
         4,
         "/$defs/event",
         false,
         {"phase", "end"}},
        {"two calculators",
         {Plain, {"no-c"}},
         {"flash", "--json", "--port", "$P0", "--port", "$P1", "--log", "$DIR/log.jsonl",
          "$DIR/os.bin"},
         7,
         "/$defs/event",
         false,
         {"phase", "page", "end"}},
        {"a read",
         {Plain},
         {"read", "--json", "--log", "$DIR/log.jsonl", "--port", "$P0", "$DIR/flash.bin"},
         0,
         "/$defs/event",
         false,
         {"page", "saved", "end"}},
        {"a read into a file that is there",
         {Plain},
         {"read", "--json", "--port", "$P0", "$DIR/os.bin"},
         2,
         "/$defs/event",
         false,
         {"end"}},
        {"a comparison",
         {Plain},
         {"verify", "--json", "--log", "$DIR/log.jsonl", "--port", "$P0", "$DIR/os.bin"},
         8,
         "/$defs/event",
         false,
         {"page", "compared", "end"}},
        {"a probe",
         {Plain},
         {"probe", "--json", "--port", "$P0"},
         0,
         "/$defs/event",
         false,
         {"probe"}},
        {"a probe of two",
         {Plain, {"silent"}},
         {"probe", "--json", "--port", "$P0", "--port", "$P1"},
         7,
         "/$defs/event",
         false,
         {"probe", "end"}},
        {"doctor",
         {Plain},
         {"doctor", "--json", "--port", "$P0", "$DIR/os.bin"},
         0,
         "/$defs/finding"},
        {"doctor of a missing image",
         {Plain},
         {"doctor", "--json", "--port", "$P0", "$DIR/none.bin"},
         1,
         "/$defs/finding"},
        {"the ports", {}, {"ports", "--json"}, 0, "/$defs/portList", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "log.jsonl");
        fs::remove(dir_ / "flash.bin");
        std::vector<std::string> args = {LUMETRA_CLI_PATH};
        std::vector<std::string> ports;
        for (std::size_t i = 0; i < c.sims.size(); ++i) {
            ports.push_back(StartSim("calculator" + std::to_string(sims_.size()), c.sims[i]));
        }
        for (std::string arg : c.args) {
            for (std::size_t i = 0; i < ports.size(); ++i) {
                arg = Replace(arg, "$P" + std::to_string(i), ports[i]);
            }
            args.push_back(Replace(arg, "$DIR", dir_.string()));
        }
        ChildProcess cli(user_.Command(args), {.out = "", .err = dir_ / "cli.err"});
        const std::string out = cli.ReadRest(ChildProcess::Stream::Out, Clock::now() + 60s);
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value()) << "lumetra-cli did not end";
        EXPECT_EQ(end->status, c.status) << ReadText(dir_ / "cli.err");

        std::vector<json> objects;
        if (c.oneDocument) {
            objects.push_back(json::parse(out));
        } else {
            for (const std::string& line : Lines(out)) {
                objects.push_back(json::parse(line));
            }
        }
        ASSERT_FALSE(objects.empty()) << out;
        for (const json& object : objects) {
            EXPECT_EQ(Problems(object, c.pointer), "") << object.dump();
        }
        for (const std::string& event : c.events) {
            EXPECT_TRUE(
                std::any_of(objects.begin(), objects.end(),
                            [&](const json& object) { return object.value("event", "") == event; }))
                << event << " in:\n"
                << out;
        }
        if (std::find(c.args.begin(), c.args.end(), "--log") != c.args.end()) {
            const std::vector<std::string> logged = Lines(ReadText(dir_ / "log.jsonl"));
            EXPECT_EQ(logged.size(), std::max<std::size_t>(1, c.sims.size()));
            for (const std::string& line : logged) {
                EXPECT_EQ(Problems(json::parse(line), "/$defs/logLine"), "") << line;
            }
        }
        TearDown();
        sims_.clear();
    }
}

// watch --json with --log: every calculator it flashes, until it is stopped.
TEST_F(CliSchema, WatchsJsonAndLogAreWhatTheSchemaDescribes) {
    for (const auto& [pipe, fault] : {std::pair<std::string, std::string>{"QZ41", ""},
                                      std::pair<std::string, std::string>{"QZ42", "silent"}}) {
        std::vector<std::string> args = {LUMETRA_SIM_PATH, "--pipe", pipe};
        if (!fault.empty()) {
            args.insert(args.end(), {"--fault", fault});
        }
        sims_.push_back(std::make_unique<ChildProcess>(
            user_.Simulator(args), ChildOutputs{.err = dir_ / (pipe + "-sim.err")}));
        const std::string line =
            sims_.back()->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
        ASSERT_EQ(line, "PORT " + pipe);
    }
    ChildProcess cli(
        user_.Command({LUMETRA_CLI_PATH, "watch", "--include-present", "--json", "--log",
                       (dir_ / "log.jsonl").string(), (dir_ / "os.bin").string()}),
        {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
    const auto ends = [&] { return Lines(ReadText(dir_ / "log.jsonl")).size(); };
    for (const auto deadline = Clock::now() + 40s; ends() < 2 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    cli.Signal(SIGTERM);
    const auto end = cli.Wait(Clock::now() + 10s);
    ASSERT_TRUE(end.has_value()) << "watch did not end";
    EXPECT_EQ(end->status, 7) << ReadText(dir_ / "cli.err");
    const std::vector<std::string> lines = Lines(ReadText(dir_ / "cli.out"));
    std::set<std::string> ports;
    for (const std::string& line : lines) {
        const json object = json::parse(line);
        EXPECT_EQ(Problems(object, "/$defs/event"), "") << line;
        ports.insert(object.value("port", ""));
    }
    EXPECT_EQ(ports, (std::set<std::string>{"QZ41", "QZ42"})) << "every object names its port";
    const std::vector<std::string> logged = Lines(ReadText(dir_ / "log.jsonl"));
    EXPECT_EQ(logged.size(), 2u);
    for (const std::string& line : logged) {
        EXPECT_EQ(Problems(json::parse(line), "/$defs/logLine"), "") << line;
    }
}

}  // namespace
