// The station: the packaged unit's command line with its settings file's defaults, run as
// systemd would run it, against a simulator; and the unit as systemd-analyze reads it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "support/child_process.h"
#include "support/pipe_folder.h"
#include "support/sample_image.h"

using namespace lumetra::test;
using namespace std::chrono_literals;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

const fs::path Unit = fs::path(LUMETRA_STATION_DIR) / "lumetra-station@.service";
const fs::path Settings = fs::path(LUMETRA_STATION_DIR) / "station.conf";

// The value of the unit's first `key=` line.
std::string UnitValue(const std::string& key) {
    std::ifstream in(Unit);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The settings file's NAME=VALUE lines.
std::map<std::string, std::string> Defaults() {
    std::map<std::string, std::string> values;
    std::ifstream in(Settings);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (!line.empty() && line[0] != '#' && equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// ExecStart's words as systemd expands them: $NAME splits its value at spaces (none for an
// empty one), ${NAME} is one word.
std::vector<std::string> Expanded(const std::vector<std::string>& words,
                                  const std::map<std::string, std::string>& values) {
    std::vector<std::string> argv;
    for (const std::string& word : words) {
        if (word.starts_with("${") && word.ends_with("}")) {
            argv.push_back(values.at(word.substr(2, word.size() - 3)));
        } else if (word.starts_with("$")) {
            for (const std::string& part : Words(values.at(word.substr(1)))) {
                argv.push_back(part);
            }
        } else {
            argv.push_back(word);
        }
    }
    return argv;
}

// The first line of `text` that begins with `start` and ends with `end`, with one
// "N.N s" between them; empty when there is none.
std::string LineBetween(const std::string& text, const std::string& start, const std::string& end) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > start.size() + end.size() && line.starts_with(start) &&
            line.ends_with(end)) {
            const std::string middle =
                line.substr(start.size(), line.size() - start.size() - end.size());
            const auto dot = middle.find('.');
            if (dot != std::string::npos && dot > 0 && middle.size() == dot + 4 &&
                middle.substr(dot + 2) == " s" && middle.find_first_not_of("0123456789") == dot) {
                return line;
            }
        }
    }
    return "";
}

TEST(Station, ItsCommandLineWritesOneWholeLinePerCalculator) {
    const PipeFolder folder;
    const fs::path& dir = folder.Root();
    const std::string image = SampleImage();
    std::ofstream(dir / "os.bin", std::ios::binary) << image;

    EXPECT_EQ(UnitValue("EnvironmentFile"), "/etc/lumetra/%i.conf");
    std::vector<std::string> words = Words(UnitValue("ExecStart"));
    ASSERT_GE(words.size(), 2u);
    ASSERT_EQ(words[0], "/usr/bin/lumetra-cli");
    words[0] = LUMETRA_CLI_PATH;
    std::map<std::string, std::string> values = Defaults();
    ASSERT_TRUE(values.contains("LUMETRA_STATION_IMAGE"));
    ASSERT_TRUE(values.contains("LUMETRA_STATION_OPTIONS"));
    // The one setting a station must make its own: the image.
    values["LUMETRA_STATION_IMAGE"] = (dir / "os.bin").string();
    const std::vector<std::string> argv = Expanded(words, values);

    // The journal takes standard output and standard error alike.
    ChildProcess station(argv, {.out = dir / "journal.out", .err = dir / "journal.err"});
    const auto journal = [&] {
        return ReadText(dir / "journal.err") + ReadText(dir / "journal.out");
    };
    const auto waitFor = [&](const std::function<bool()>& seen, Clock::duration within) {
        const auto deadline = Clock::now() + within;
        while (!seen() && Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        return seen();
    };
    ASSERT_TRUE(waitFor(
        [&] { return journal().find("watching for calculators") != std::string::npos; }, 10s))
        << journal();

    ChildProcess sim(
        {LUMETRA_SIM_PATH, "--pipe", "QZ71", "--flash-out", (dir / "flash.bin").string()},
        {.err = dir / "sim.err"});
    ASSERT_EQ(sim.ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or(""),
              "PORT QZ71");
    // Port, identity (none for an emulator pipe), outcome, seconds, fingerprint: one line.
    const std::string sha256 = [&] {
        const std::string command = "sha256sum " + (dir / "os.bin").string();
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        char line[200] = {};
        return pipe && std::fgets(line, sizeof line, pipe.get()) ? std::string(line, 64) : "";
    }();
    ASSERT_EQ(sha256.size(), 64u);
    const std::string end = "; identity -, sha256 " + sha256 + "; done 1, failed 0, in progress 0";
    EXPECT_TRUE(
        waitFor([&] { return !LineBetween(journal(), "QZ71: sent in ", end).empty(); }, 30s))
        << journal();

    // systemd stops it with SIGTERM; the status it ends with is one the unit calls success.
    station.Signal(SIGTERM);
    const auto ended = station.Wait(Clock::now() + 10s);
    ASSERT_TRUE(ended.has_value());
    const std::vector<std::string> success = Words(UnitValue("SuccessExitStatus"));
    EXPECT_TRUE(ended->status == 0 || std::find(success.begin(), success.end(),
                                                std::to_string(ended->status)) != success.end())
        << ended->status;
    sim.Signal(SIGTERM);
    ASSERT_TRUE(sim.Wait(Clock::now() + 10s).has_value());
    EXPECT_TRUE(ReadText(dir / "flash.bin") == image);
}

// What `command` (sh) writes to its outputs, and its wait status.
std::pair<std::string, int> RunShell(const std::string& command) {
    const std::string both = command + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(both.c_str(), "r"), ::pclose);
    if (!pipe) {
        return {"cannot run " + command, -1};
    }
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        said += buffer;
    }
    return {said, ::pclose(pipe.release())};
}

// systemd reads the unit without a warning (an unknown key is only a warning).
TEST(Station, SystemdAcceptsTheUnit) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    const PipeFolder folder;
    // As an instance, with a program that exists here: verify checks ExecStart's.
    const fs::path unit = folder.Root() / "lumetra-station@station.service";
    std::string text = ReadText(Unit);
    text.replace(text.find("/usr/bin/lumetra-cli"), std::string("/usr/bin/lumetra-cli").size(),
                 LUMETRA_CLI_PATH);
    std::ofstream(unit) << text;
    const auto [said, status] = RunShell("systemd-analyze verify --man=no '" + unit.string() + "'");
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
}

// The sandbox leaves the station only what it needs: systemd rates its exposure 2.0 at most
// (--threshold counts in tenths).
TEST(Station, TheSandboxIsRatedTwoAtMost) {
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    const auto [said, status] = RunShell(
        "systemd-analyze security --offline=true --threshold=20 "
        "--no-pager '" +
        Unit.string() + "'");
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Overall exposure level"), std::string::npos) << said;
}

}  // namespace
