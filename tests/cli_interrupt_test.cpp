// Ctrl-C, SIGTERM and SIGHUP in every phase of every job on a port, against lumetra-sim on a
// pseudo-terminal and on a pipe, with lumetra-cli run as people run it: as an unprivileged user
// in dialout. Each ends with its own status and lines, leaves no file, and gives the port back:
// the next plain open of the same port by that user succeeds.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/json_output.h"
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

enum class Transport { Pty, Pipe };

// Where the signals come: after the first step was said (--json), after a page was read or
// written, or once the port is open (probe says no step).
enum class Phase { FirstStep, Page, PortOpen };

struct Case {
    const char* name;
    std::vector<std::string> command;  // $PORT, $IMAGE and $FILE are the test's
    std::vector<std::string> faults;
    Phase phase;
    std::vector<int> signals;  // each once the previous one was heard
    int status;
    const char* line;  // on standard error
};

const char* const NothingWritten = "interrupted: nothing was written to the calculator";
const char* const BeforeLoader =
    "interrupted before the flash loader was started: nothing was written to the flash";
const char* const PartlyWritten = ": the flash is partly written";

std::vector<Case> Cases() {
    const std::vector<std::string> read = {"read", "--json", "--port", "$PORT", "$FILE"};
    const std::vector<std::string> verify = {"verify", "--json", "--port", "$PORT", "$IMAGE"};
    const std::vector<std::string> probe = {"probe", "--port", "$PORT"};
    const std::vector<std::string> flash = {"flash", "--json", "--port", "$PORT", "$IMAGE"};
    std::vector<Case> cases;
    for (const auto& [signal, status, name] :
         {std::tuple{SIGINT, 130, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}}) {
        const auto named = [&](const std::string& what) {
            static std::vector<std::string> names;  // kept for the cases' lifetime
            names.push_back(std::string(name) + " " + what);
            return names.back().c_str();
        };
        cases.push_back(
            {named("while read reads"), read, {}, Phase::Page, {signal}, status, NothingWritten});
        cases.push_back({named("while verify reads"),
                         verify,
                         {},
                         Phase::Page,
                         {signal},
                         status,
                         NothingWritten});
        cases.push_back({named("while probe wakes a silent monitor"),
                         probe,
                         {"silent"},
                         Phase::PortOpen,
                         {signal},
                         status,
                         NothingWritten});
        cases.push_back({named("while flash wakes a silent monitor"),
                         flash,
                         {"silent"},
                         Phase::FirstStep,
                         {signal},
                         status,
                         BeforeLoader});
        // The page stream stops after a page: at the second Ctrl-C, or the first of the others.
        cases.push_back(
            {named("in the page stream"),
             flash,
             {},
             Phase::Page,
             signal == SIGINT ? std::vector<int>{SIGINT, SIGINT} : std::vector<int>{signal},
             status,
             PartlyWritten});
    }
    return cases;
}

class CliInterrupt : public ::testing::TestWithParam<Transport> {
  protected:
    void SetUp() override {
        ::unsetenv("LUMETRA_PORT");
        ::unsetenv("LUMETRA_MATCH");
        user_.Give(folder_);
        home_ = dir_ / "home";
        fs::create_directory(home_);
        user_.Give(home_);
        const std::vector<std::uint8_t> image = SampleImageBytes();
        std::ofstream(home_ / "os.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }

    // A simulator of its own for each case, its pages slowed so that a stream lasts.
    std::string StartSim(const std::vector<std::string>& faults) {
        std::vector<std::string> args = {LUMETRA_SIM_PATH, "--program-ms", "3", "--report",
                                         (dir_ / "report.json").string()};
        if (GetParam() == Transport::Pty) {
            args.push_back("--pty");
        } else {
            args.insert(args.end(), {"--pipe", "QZ07"});
        }
        for (const std::string& fault : faults) {
            args.insert(args.end(), {"--fault", fault});
        }
        sim_ = std::make_unique<ChildProcess>(user_.Simulator(args),
                                              ChildOutputs{.err = dir_ / "sim.err"});
        const std::string line =
            sim_->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
        EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line << ReadText(dir_ / "sim.err");
        const std::string port = line.substr(std::min<std::size_t>(5, line.size()));
        user_.Offered(port);
        return port;
    }

    json EndSim() {
        sim_->Signal(SIGTERM);
        EXPECT_TRUE(sim_->Wait(Clock::now() + 10s).has_value());
        return json::parse(ReadText(dir_ / "report.json"));
    }

    // Waits for the phase the signals come in; false when it never came.
    bool AwaitPhase(Phase phase, const ChildProcess& cli, const std::string& port,
                    JsonOutput& output) {
        if (phase == Phase::PortOpen) {
            for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
                if (Holds(cli.Pid(), port)) {
                    return true;
                }
                std::this_thread::sleep_for(5ms);
            }
            return false;
        }
        for (json object = output.Next(); !object.is_null(); object = output.Next()) {
            if (phase == Phase::FirstStep || (object["event"] == "page" && object["page"] >= 20)) {
                return true;
            }
        }
        return false;
    }

    // The process holds the port open: the pseudo-terminal's device, or a pipe's socket.
    bool Holds(pid_t pid, const std::string& port) const {
        struct stat device {};
        const bool pty = GetParam() == Transport::Pty;
        if (pty && ::stat(port.c_str(), &device) != 0) {
            return false;
        }
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            struct stat node {};
            if (pty ? ::stat(fd.path().c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
                          node.st_rdev == device.st_rdev
                    : fs::read_symlink(fd.path(), ec).string().starts_with("socket:")) {
                return true;
            }
        }
        return false;
    }

    // The user's next open of the port: 0, or the errno that refused it. A pipe is connected
    // to, as the next lumetra-cli would.
    int OpenAgain(const std::string& port) {
        const AsTestUser as(user_);
        if (GetParam() == Transport::Pipe) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                          folder_.PipePath(port).c_str());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int connected =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            const int error = errno;
            ::close(fd);
            return connected == 0 ? 0 : error;
        }
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        ::close(fd);
        return 0;
    }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    const TestUser user_;
    fs::path home_;
    std::unique_ptr<ChildProcess> sim_;
};

TEST_P(CliInterrupt, EveryJobEndsByItsPhasesRuleAndGivesThePortBack) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string port = StartSim(c.faults);
        const fs::path file = home_ / "flash copy.bin";
        std::vector<std::string> args = {LUMETRA_CLI_PATH};
        for (const std::string& arg : c.command) {
            args.push_back(arg == "$PORT"    ? port
                           : arg == "$IMAGE" ? (home_ / "os.bin").string()
                           : arg == "$FILE"  ? file.string()
                                             : arg);
        }
        fs::remove(dir_ / "cli.err");
        ChildProcess cli(user_.Command(args), {.err = dir_ / "cli.err"});
        JsonOutput output(cli);
        ASSERT_TRUE(AwaitPhase(c.phase, cli, port, output)) << ReadText(dir_ / "cli.err");
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            if (i > 0) {
                const auto deadline = Clock::now() + 5s;
                while (ReadText(dir_ / "cli.err").find("warning:") == std::string::npos &&
                       Clock::now() < deadline) {
                    std::this_thread::sleep_for(5ms);
                }
            }
            cli.Signal(c.signals[i]);
        }
        const bool objects = c.command.front() != "probe";
        if (objects) {
            while (!output.Next().is_null()) {
            }
        } else {
            cli.ReadRest(ChildProcess::Stream::Out, Clock::now() + 10s);
        }
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value()) << "lumetra-cli did not end";
        const std::string errors = ReadText(dir_ / "cli.err");
        EXPECT_EQ(end->status, c.status) << errors;
        EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
        if (objects) {
            ASSERT_FALSE(output.Objects().empty());
            EXPECT_EQ(output.Objects().back()["status"], c.status);
        }

        EXPECT_EQ(OpenAgain(port), 0) << "the port is given back";
        EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 1)
            << "no file is left, not even a part of one";
        const json report = EndSim();
        if (c.line != PartlyWritten) {
            // The flash is as it was: no page was programmed, nothing else was asked of its
            // controller.
            EXPECT_EQ(report["page_commands"]["count"], 0) << report["page_commands"];
            EXPECT_TRUE(report["other_flash_commands"].empty()) << report["other_flash_commands"];
        }
        if (c.line != PartlyWritten && c.command.front() != "read" &&
            c.command.front() != "verify") {
            // A probe, or a download stopped before its loader, wrote no register and uploaded
            // nothing: only read and verify upload and start their reading program.
            EXPECT_EQ(report["command_counts"]["W"], 0) << report["command_counts"];
            EXPECT_EQ(report["command_counts"]["S"], 0);
            EXPECT_EQ(report["command_counts"]["G"], 0);
        }
        fs::remove(dir_ / "report.json");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, CliInterrupt,
                         ::testing::Values(Transport::Pty, Transport::Pipe),
                         [](const auto& param_info) {
                             return param_info.param == Transport::Pty ? "Pty" : "Pipe";
                         });

}  // namespace
