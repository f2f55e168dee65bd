// lumetra-cli against lumetra-sim, a calculator that checks every byte and can misbehave in
// each of the ways a real one does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "diagnosis/exit_status.h"
#include "link/io_object.h"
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

// Pty starts the simulator with --pty, Pipe with --pipe QZ07; in both cases its PORT line tells
// which name to open.
enum class Transport { Pty, Pipe };

struct Row {
    const char* name;
    std::vector<std::string> faults;
    std::size_t imageSize;
    int exitStatus;
    // The error line expected first on standard error ($PORT, $DIR: the port, the folder); ""
    // for none at all.
    const char* message;
    double minSeconds, maxSeconds;
    bool deviceStays = true;  // false: the device goes away with the link
    const char* cause = "";   // a line under the error that names the cause
    const char* text = "";    // the window's own text, which --json's end object keeps
};

// Shared by the rows that fail with status 5, where the upload of the loader breaks off before the
// first page.
const char* const NothingWritten =
    "the boot monitor did not take the flash loader; nothing was "
    "written to the flash";

const Row rows[] = {
    {"Whole", {}, 131072, 0, "", 0, 8},
    {"ShortestImage", {}, 130817, 0, "", 0, 8},
    {"SilentDevice",
     {"silent"},
     131072,
     4,
     "error: the boot monitor on $PORT does not answer",
     2.9,
     5,
     true,
     "  after an interrupted download, reset the calculator into its boot monitor first",
     "Unable to connect"},
    {"MonitorSilentTwice", {"monitor-silent=2"}, 131072, 0, "", 1.9, 10},
    {"NoiseBeforeLfCr", {"noise"}, 131072, 0, "", 0, 8},
    {"ShortRegisterRead",
     {"short-word"},
     131072,
     4,
     "error: the boot monitor on $PORT did not answer the register read",
     0.9,
     3,
     true,
     "the boot monitor answered the handshake but not the register read",
     "the device did not answer the register read"},
    {"NoXModemStart",
     {"no-c"},
     131072,
     5,
     "error: the loader upload failed: the boot monitor did not start receiving it",
     4.9,
     8,
     true,
     NothingWritten,
     "Unable to init XModem"},
    {"NaksWithinBound", {"nak-block=2:9"}, 131072, 0, "", 0, 8},
    {"NaksBeyondBound",
     {"nak-block=2:10"},
     131072,
     5,
     "error: the loader upload failed: the calculator refused block 2 ten times",
     0,
     4,
     true,
     NothingWritten,
     "timeout waiting for ACK"},
    {"FinalNak",
     {"final-nak"},
     131072,
     5,
     "error: the loader upload failed: the calculator did not acknowledge its end",
     0,
     4,
     true,
     NothingWritten,
     "timeout waiting for final ACK"},
    {"CorruptedPage", {"corrupt-page=7:3"}, 131072, 0, "", 0, 8},
    {"RejectedPage",
     {"corrupt-page=7:10"},
     131072,
     6,
     "error: the calculator refused page 8 of 512 ten times",
     0,
     4,
     true,
     "page 8 of 512 was rejected ten times (its check byte did not match): the flash is partly "
     "written",
     "timeout waiting for ACK"},
    {"HangUpMidStream",
     {"hangup-after-page=100"},
     131072,
     6,
     "error: $PORT went away at page 102 of 512",
     0,
     4,
     false,
     " went away at page 102 of 512: the flash is partly written",
     "timeout waiting for ACK"},
    {"StallMidStream",
     {"stall-after-page=100"},
     131072,
     6,
     "error: no answer from the calculator to page 102 of 512",
     0.9,
     5,
     true,
     "no answer to page 102 of 512 for a second: the flash is partly written",
     "timeout waiting for ACK"},
    {"WrongImageSize",
     {},
     1000,
     2,
     "error: the image $DIR/os.bin is not the size the loader takes",
     0,
     2,
     true,
     "os.bin holds 1,000 bytes; an image holds 130,817 to 131,072 bytes",
     "The image must be 130817 to 131072 bytes"},
};

// The rows by name, in gtest's messages.
void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::Pty ? "Pty" : "Pipe");
}
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failing test would show the row as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class CliDownload : public ::testing::TestWithParam<std::tuple<Transport, Row>> {
  protected:
    void SetUp() override { user_.Give(folder_); }

    // The simulator's pipes, and every file of the test.
    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    // Whom lumetra-cli and an emulator run as.
    const TestUser user_;
};

TEST_P(CliDownload, EndsWithTheRightMessageStatusAndFlash) {
    const auto& [transport, row] = GetParam();
    const auto image = SampleImageBytes(row.imageSize);
    std::ofstream(dir_ / "os.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    std::vector<std::string> simArgs = {"--flash-out", (dir_ / "flash.bin").string(), "--report",
                                        (dir_ / "report.json").string()};
    if (transport == Transport::Pty) {
        simArgs.insert(simArgs.begin(), "--pty");
    } else {
        simArgs.insert(simArgs.begin(), {"--pipe", "QZ07"});
    }
    for (const auto& fault : row.faults)
        simArgs.insert(simArgs.end(), {"--fault", fault});
    simArgs.insert(simArgs.begin(), LUMETRA_SIM_PATH);
    ChildProcess sim(user_.Simulator(simArgs), {.err = dir_ / "sim.err"});
    const std::string portLine =
        sim.ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
    ASSERT_EQ(portLine.rfind("PORT ", 0), 0u) << portLine << ReadText(dir_ / "sim.err");
    const std::string port = portLine.substr(5);
    user_.Offered(port);

    // Through a pipe with --json: its end object keeps the window's text and the sentence.
    std::vector<std::string> command = {LUMETRA_CLI_PATH, "flash", "--port", port,
                                        (dir_ / "os.bin").string()};
    if (transport == Transport::Pipe) {
        command.push_back("--json");
    }
    ChildProcess cli(user_.Command(command), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
    const auto end = cli.Wait(cli.Started() + 30s);
    ASSERT_TRUE(end.has_value()) << "lumetra-cli did not end";
    const double seconds = std::chrono::duration<double>(end->at - cli.Started()).count();
    const std::string errors = ReadText(dir_ / "cli.err");

    EXPECT_EQ(end->status, row.exitStatus) << errors;
    std::string message = row.message;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"$PORT", port}, {"$DIR", dir_.string()}}) {
        if (const auto at = message.find(name); at != std::string::npos) {
            message.replace(at, name.size(), value);
        }
    }
    if (transport == Transport::Pipe) {
        const std::string out = ReadText(dir_ / "cli.out");
        const auto last = out.find_last_of('\n', out.size() - 2);
        const json endObject = json::parse(out.substr(last == std::string::npos ? 0 : last + 1));
        EXPECT_EQ(endObject.value("text", ""), row.text) << out;
        if (!message.empty()) {
            EXPECT_EQ(endObject["messages"][0], message) << out;
        }
    }
    if (message.empty()) {
        EXPECT_EQ(errors.find("error:"), std::string::npos) << errors;
    } else {
        EXPECT_EQ(errors.find("error:"), errors.find(message + "\n")) << errors;
        EXPECT_EQ(errors.find("error:"), errors.rfind("error:")) << "one message: " << errors;
        EXPECT_NE(errors.find(row.cause), std::string::npos) << errors;
        EXPECT_EQ(ReadText(dir_ / "cli.out").find("sent in"), std::string::npos)
            << "no elapsed time after a failure";
    }
    EXPECT_GE(seconds, row.minSeconds);
    EXPECT_LE(seconds, row.maxSeconds);

    // The port is free again at once, for the user too (root's open passes an exclusive use
    // that was left on).
    if (row.deviceStays) {
        {
            const AsTestUser asUser(user_);
            const auto reopen = Clock::now();
            EXPECT_NE(TIOObject::CreateLink(port), nullptr) << "the port is still held";
            EXPECT_LT(std::chrono::duration<double>(Clock::now() - reopen).count(), 0.5);
        }
        sim.Signal(SIGTERM);
    }
    ASSERT_TRUE(sim.Wait(Clock::now() + 10s).has_value()) << "the simulator did not end";

    std::ifstream reportFile(dir_ / "report.json");
    ASSERT_TRUE(reportFile.good()) << ReadText(dir_ / "sim.err");
    const json report = json::parse(reportFile);
    EXPECT_EQ(report["deviations"], json::array()) << report["deviations"].dump(1);

    if (row.exitStatus == 0) {
        // "sent in 1 second", "sent in 0 seconds": the count and its noun agree.
        const std::string out = ReadText(dir_ / "cli.out");
        const auto sent = out.find("sent in ");
        ASSERT_NE(sent, std::string::npos) << out;
        std::size_t digits = 0;
        const int count = std::stoi(out.substr(sent + 8), &digits);
        const std::string noun = count == 1 ? " second" : " seconds";
        EXPECT_EQ(out.substr(sent + 8 + digits, noun.size() + 1),
                  noun + (transport == Transport::Pipe ? "\"" : "\n"))
            << out;
        auto expected = image;
        expected.resize(131072, 0);  // the last page goes out filled with zeros
        const std::string flash = ReadText(dir_ / "flash.bin");
        EXPECT_TRUE(flash == std::string(expected.begin(), expected.end()))
            << "the flash differs from the image";
        EXPECT_EQ(report["page_commands"]["count"], 512) << "a resent page is programmed once";
        EXPECT_EQ(report["resets"], 1);
    }
    if (row.imageSize != 131072 && row.exitStatus != 0) {
        EXPECT_EQ(report["bytes_received"], 0) << "refused before anything was sent";
    }
}

// Gives names such as Pty_Whole and Pipe_Whole. gtest accepts only letters, digits and underscores
// here and wants each name once, so a new row needs a name of its own without spaces or hyphens.
std::string RowName(const ::testing::TestParamInfo<std::tuple<Transport, Row>>& info) {
    return std::string(std::get<0>(info.param) == Transport::Pty ? "Pty_" : "Pipe_") +
           std::get<1>(info.param).name;
}

// Every row runs over both transports: 15 rows make 30 tests.
INSTANTIATE_TEST_SUITE_P(Faults, CliDownload,
                         ::testing::Combine(::testing::Values(Transport::Pty, Transport::Pipe),
                                            ::testing::ValuesIn(rows)),
                         RowName);

}  // namespace

namespace {

// A folder of its own, with the pipe folder in it, for each test below; lumetra-cli runs in it
// as people run it, as an unprivileged user of the group dialout, and so does an emulator.
class CliRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("LUMETRA_PORT");
        user_.Give(folder_);
        image_ = SampleImageBytes();
        Write("os.bin", image_);
    }

    // Returns the full path, ready to be an argument. The stream is closed before the return, so a
    // child sees the whole file.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return (dir_ / name).string();
    }

    // lumetra-sim on a pty or on the pipe QZ07; its port's name.
    std::string StartSim(Transport transport, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"--flash-out", (dir_ / "flash.bin").string(), "--report",
                                   (dir_ / "report.json").string()});
        if (transport == Transport::Pty) {
            args.insert(args.begin(), "--pty");
        } else {
            args.insert(args.begin(), {"--pipe", "QZ07"});
        }
        args.insert(args.begin(), LUMETRA_SIM_PATH);
        sim_ = std::make_unique<ChildProcess>(user_.Simulator(args),
                                              ChildOutputs{.err = dir_ / "sim.err"});
        const std::string line =
            sim_->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
        EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line << ReadText(dir_ / "sim.err");
        const std::string port = line.substr(std::min<std::size_t>(5, line.size()));
        user_.Offered(port);
        return port;
    }

    // A folder in the test's folder that the user lumetra-cli runs as may write in.
    fs::path UsersFolder(const std::string& name) {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        user_.Give(folder);
        return folder;
    }

    struct Ended {
        int status;
        std::string out, err;
    };
    Ended RunCli(std::vector<std::string> args) {
        args.insert(args.begin(), LUMETRA_CLI_PATH);
        ChildProcess cli(user_.Command(args), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        const auto end = cli.Wait(Clock::now() + 30s);
        EXPECT_TRUE(end.has_value()) << "lumetra-cli did not end";
        return {end ? end->status : -1, ReadText(dir_ / "cli.out"), ReadText(dir_ / "cli.err")};
    }

    // lumetra-cli with the system's language set to `lang` (LANG, nothing above it).
    Ended RunCliIn(const std::string& lang, std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"/usr/bin/env", "-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u",
                     "LUMETRA_LANG", "LANG=" + lang, LUMETRA_CLI_PATH});
        ChildProcess cli(user_.Command(args), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        const auto end = cli.Wait(Clock::now() + 30s);
        EXPECT_TRUE(end.has_value()) << "lumetra-cli did not end";
        return {end ? end->status : -1, ReadText(dir_ / "cli.out"), ReadText(dir_ / "cli.err")};
    }

    // Needs a simulator from StartSim. The report is parsed only after the process has ended; a
    // missing or empty file makes json::parse throw, which fails the test.
    json EndSimAndReadReport() {
        sim_->Signal(SIGTERM);
        EXPECT_TRUE(sim_->Wait(Clock::now() + 10s).has_value()) << "the simulator did not end";
        return json::parse(ReadText(dir_ / "report.json"));
    }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    const TestUser user_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<ChildProcess> sim_;
};

// Looks for each text anywhere in the output, in no particular order. An entry pins the end of its
// line only if it ends in a newline itself.
void ExpectLines(const std::string& text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << text;
    }
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, as an empty string is found at every place and the loop would not
// end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// True once the process `pid` has the device `port` names open, within ten seconds.
bool HoldsSoon(pid_t pid, const std::string& port) {
    // Compared by device number: std::filesystem does not compare device nodes.
    struct stat device {};
    if (::stat(port.c_str(), &device) != 0) {
        return false;
    }
    const auto holds = [&] {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            struct stat node {};
            if (::stat(fd.path().c_str(), &node) == 0 && S_ISCHR(node.st_mode) &&
                node.st_rdev == device.st_rdev) {
                return true;
            }
        }
        return false;
    };
    for (const auto deadline = Clock::now() + 10s; !holds() && Clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    return holds();
}

}  // namespace

// A terminal that takes no output for a while (a person pressed Ctrl-S, a slow remote
// terminal) holds the bar back, never the download: the calculator has the whole image while
// the terminal still takes nothing, in no more time than the same download without a bar; once
// the terminal takes output again, the bar ends at 512 pages and the command ends well.
TEST_F(CliRun, AStoppedTerminalDoesNotHoldUpTheDownload) {
    const std::string image = (dir_ / "os.bin").string();
    const std::string expected(image_.begin(), image_.end());

    std::string port = StartSim(Transport::Pipe, {"--once"});
    const auto quietStart = Clock::now();
    ASSERT_EQ(RunCli({"flash", "--quiet", "--port", port, image}).status, 0);
    const auto quietEnd = sim_->Wait(Clock::now() + 20s);
    ASSERT_TRUE(quietEnd.has_value());
    const double quiet = std::chrono::duration<double>(quietEnd->at - quietStart).count();

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string screen = ::ptsname(terminal);
    const int screenEnd = ::open(screen.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(screenEnd, 0);
    ASSERT_EQ(::tcflow(screenEnd, TCOOFF), 0) << "the terminal stops taking output";

    std::filesystem::remove(dir_ / "flash.bin");
    port = StartSim(Transport::Pipe, {"--once"});
    ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "flash", "--port", port, image}),
                     {.out = dir_ / "cli.out", .err = screen});
    const auto simEnd = sim_->Wait(cli.Started() + 30s);
    ASSERT_TRUE(simEnd.has_value()) << "the download stood still behind the terminal";
    const double stopped = std::chrono::duration<double>(simEnd->at - cli.Started()).count();
    EXPECT_TRUE(cli.Running()) << "its last lines still wait for the terminal";
    EXPECT_LE(stopped, quiet * 1.5 + 2) << "quiet: " << quiet << " s";
    EXPECT_TRUE(ReadText(dir_ / "flash.bin") == expected) << "the flash holds the image";

    ASSERT_EQ(::tcflow(screenEnd, TCOON), 0);
    std::string shown;
    std::optional<ChildEnd> end;
    while (!(end = cli.Wait(Clock::now()))) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 100) > 0) {
            char chunk[4096];
            const ssize_t got = ::read(terminal, chunk, sizeof chunk);
            if (got > 0) {
                shown.append(chunk, static_cast<std::size_t>(got));
            }
        }
        ASSERT_LT(Clock::now() - cli.Started(), 90s) << "lumetra-cli did not end";
    }
    EXPECT_EQ(end->status, 0) << shown;
    EXPECT_NE(shown.find("512/512 pages"), std::string::npos) << shown;
    ::close(screenEnd);
    ::close(terminal);
}

TEST_F(CliRun, TheUsersMistakesAreNamedWithWhatToDo) {
    Write("small.bin", SampleImageBytes(1000));
    // A socket left behind by an emulator that was killed.
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        fs::create_directory(dir_ / "lumetra-pipe");
        fs::permissions(dir_ / "lumetra-pipe", fs::perms::owner_all);
        const std::string path = (dir_ / "lumetra-pipe/QZ96").string();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        user_.Give(path);
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;  // $DIR: the test's folder
        const char* defaultPort;        // LUMETRA_PORT, or nullptr
        int status;
        std::vector<std::string> lines;  // on standard error
    } cases[] = {
        {"a folder for the image",
         {"flash", "--port", "QZ01", "$DIR"},
         nullptr,
         2,
         {"error: cannot use $DIR as the image\n",
          "$DIR is a folder: name the image file in it\n"}},
        {"no such image",
         {"flash", "--port", "QZ01", "$DIR/os.nib"},
         nullptr,
         2,
         {"error: cannot use $DIR/os.nib as the image\n", "$DIR/os.nib: no such file\n"}},
        {"an image that cannot be read",
         {"flash", "--port", "QZ01", "/proc/self/mem"},
         nullptr,
         2,
         {"error: Cannot read file \"/proc/self/mem\".",
          "/proc/self/mem exists but cannot be read: check that you may read it\n"}},
        {"an image of the wrong size",
         {"flash", "--port", "QZ01", "$DIR/small.bin"},
         nullptr,
         2,
         {"error: the image $DIR/small.bin is not the size the loader takes\n",
          "$DIR/small.bin holds 1,000 bytes; an image holds 130,817 to 131,072 bytes (512 pages "
          "of 256)\n"}},
        {"no emulator on that pipe",
         {"flash", "--port", "QZ98", "$DIR/os.bin"},
         nullptr,
         3,
         {"error: cannot open the emulator pipe QZ98: no emulator offers it\n",
          "no emulator offers QZ98: start the emulator, or run 'lumetra-cli ports'\n"}},
        {"an emulator that was killed",
         {"flash", "--port", "QZ96", "$DIR/os.bin"},
         nullptr,
         3,
         {"error: cannot open the emulator pipe QZ96: its emulator no longer serves it\n",
          "no emulator is serving QZ96 any more: start it again\n"}},
        {"no such serial port",
         {"flash", "--port", "ttyLumetraNone", "$DIR/os.bin"},
         nullptr,
         3,
         {"error: cannot open /dev/ttyLumetraNone: there is no such device\n",
          "ttyLumetraNone does not exist: check the cable, or run 'lumetra-cli ports'\n"}},
        {"a file for the port",
         {"flash", "--port", "$DIR/small.bin", "$DIR/os.bin"},
         nullptr,
         3,
         {"error: cannot open $DIR/small.bin: it is not a serial port\n",
          "$DIR/small.bin is not a serial port\n"}},
        {"LUMETRA_PORT names the port",
         {"flash", "$DIR/os.bin"},
         "QZ97",
         3,
         {"no emulator offers QZ97"}},
        {"no image named", {"flash", "--port", "QZ01"}, nullptr, 1, {"IMAGE is required"}},
        {"no command", {}, nullptr, 1, {"A subcommand is required"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.defaultPort != nullptr) {
            ::setenv("LUMETRA_PORT", c.defaultPort, 1);
        } else {
            ::unsetenv("LUMETRA_PORT");
        }
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(Replace(arg, "$DIR", dir_.string()));
        }
        const Ended ended = RunCli(args);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        std::vector<std::string> lines;
        for (const std::string& line : c.lines) {
            lines.push_back(Replace(line, "$DIR", dir_.string()));
        }
        ExpectLines(ended.err, lines);
        EXPECT_EQ(ended.out.find("sent in"), std::string::npos);
    }
}

// Options go anywhere: before or after the image, as "--opt value" or "--opt=value"; --port
// and --match take one value each time and are repeated for several; "--" ends the options
// before an image whose name begins with a dash. A pipe that no emulator serves (QZ98, QZ99)
// ends a download as soon as the image has been read: its status and --json show what was
// taken for what.
TEST_F(CliRun, EveryCommandTakesItsOptionsInAnyOrder) {
    const std::string port = StartSim(Transport::Pty);
    const fs::path logs = UsersFolder("logs");
    Write("-os.bin", image_);
    const std::string wrong(64, '0');
    struct Case {
        // $DIR: the test's folder, where lumetra-cli runs; $PORT: the simulator's.
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;  // on standard output; for --json, every line is JSON
        std::vector<std::string> err = {};
    } cases[] = {
        {{"flash", "--port", "QZ98", "$DIR/os.bin", "--json"}, 3, {R"("outcome":"port")"}},
        {{"flash", "--port=QZ98", "$DIR/os.bin", "--json"}, 3, {R"("outcome":"port")"}},
        {{"flash", "$DIR/os.bin", "--json", "--port", "QZ98"}, 3, {R"("outcome":"port")"}},
        {{"flash", "--json", "$DIR/os.bin", "--port=QZ98"}, 3, {R"("outcome":"port")"}},
        {{"flash", "--port", "QZ98", "--port", "QZ99", "$DIR/os.bin", "--json"},
         7,
         {R"("port":"QZ98")", R"("port":"QZ99")"}},
        {{"flash", "--port", "QZ98", "$DIR/os.bin", "extra.bin"}, 1, {}, {"extra.bin"}},
        {{"flash", "--json", "--port", "QZ98", "--", "-os.bin"}, 3, {R"("outcome":"port")"}},
        {{"flash", "$DIR/os.bin", "--expect-sha256=" + wrong, "--port", "QZ98", "--json"},
         2,
         {R"("outcome":"image")"}},
        {{"flash", "$DIR/os.bin", "--log=$DIR/logs/orders.jsonl", "--port=QZ98"}, 3, {}},
        {{"flash", "$DIR/os.bin", "--quiet", "--port=$PORT"}, 0, {}},
        {{"watch", "--match", "ffff:ffff", "$DIR/none.bin", "--quiet"}, 2, {}, {"none.bin"}},
        {{"watch", "$DIR/none.bin", "--match=ffff:ffff", "--match", "ffff:fffe", "--json"},
         2,
         {R"("outcome":"image")"}},
        {{"doctor", "$DIR/os.bin", "--port", "QZ98", "--json"},
         1,
         {R"("subject":"QZ98")",
          R"("subject":"image","problem":false,"level":"ok","says":"$DIR/os.bin holds)"}},
        {{"doctor", "--json", "--port=QZ98", "--", "-os.bin"},
         1,
         {R"("subject":"QZ98")", R"("says":"-os.bin holds)"}},
        {{"ports", "--json"}, 0, {"["}},
        {{"ports", "extra"}, 1, {}, {"extra"}},
    };
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::string line;
        for (const std::string& arg : c.args) {
            args.push_back(Replace(Replace(arg, "$DIR", dir_.string()), "$PORT", port));
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        const Ended ended = RunCli(args);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        for (const std::string& text : c.out) {
            EXPECT_NE(ended.out.find(Replace(text, "$DIR", dir_.string())), std::string::npos)
                << text << " in:\n"
                << ended.out;
        }
        ExpectLines(ended.err, c.err);
        if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
            std::istringstream lines(ended.out);
            for (std::string object; std::getline(lines, object);) {
                EXPECT_TRUE(json::accept(object)) << object;
            }
        }
    }
    fs::current_path(before);
    EXPECT_EQ(ReadText(dir_ / "flash.bin").size(), 131072u) << "the one download that was served";
    const std::string log = ReadText(logs / "orders.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(R"("port":"QZ98")"), std::string::npos) << log;
}

// The log is opened once the image has been read, made readable by its group only, never
// through a symbolic link; a refused image gets its line too.
TEST_F(CliRun, TheLogTakesEveryEndAndOnlyItsOwnFile) {
    const fs::path logs = UsersFolder("logs");
    const std::string image = (dir_ / "os.bin").string(), missing = (dir_ / "none.bin").string();
    // The image is refused before the log is looked at.
    const Ended first = RunCli(
        {"flash", "--log", (dir_ / "no/such/folder.jsonl").string(), "--port", "QZ98", missing});
    EXPECT_EQ(first.status, 2) << first.err;

    const fs::path log = logs / "run.jsonl";
    const Ended refused = RunCli({"flash", "--log", log.string(), "--port", "QZ98", missing});
    EXPECT_EQ(refused.status, 2) << refused.err;
    const Ended unserved = RunCli({"flash", "--log", log.string(), "--port", "QZ98", image});
    EXPECT_EQ(unserved.status, 3) << unserved.err;
    std::vector<json> lines;
    std::istringstream in(ReadText(log));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(json::parse(line));
    }
    ASSERT_EQ(lines.size(), 2u) << ReadText(log);
    EXPECT_EQ(lines[0]["outcome"], "image");
    EXPECT_EQ(lines[0]["status"], 2);
    EXPECT_EQ(lines[1]["outcome"], "port");
    for (const json& line : lines) {
        EXPECT_EQ(line["port"], "QZ98");
        EXPECT_FALSE(line["version"].get<std::string>().empty());
    }
    const mode_t umask = ::umask(0);
    ::umask(umask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(log).permissions() & fs::perms::all),
              0640u & ~umask);

    // A file the user may write to, behind a link.
    std::ofstream(logs / "elsewhere.txt") << "kept\n";
    user_.Give(logs / "elsewhere.txt");
    fs::create_symlink(logs / "elsewhere.txt", logs / "link.jsonl");
    const Ended linked =
        RunCli({"flash", "--log", (logs / "link.jsonl").string(), "--port", "QZ98", image});
    EXPECT_EQ(linked.status, 1) << linked.err;
    ExpectLines(linked.err, {"error: " + (logs / "link.jsonl").string() +
                             " is a symbolic link: name the file itself\n"});
    EXPECT_EQ(ReadText(logs / "elsewhere.txt"), "kept\n");
}

// Port names that are no UTF-8, that hold an ESC sequence, or spaces and a quote, through every
// printer of a command that fails to open them: each --json line is strict UTF-8 JSON, and nothing
// reaches the terminal raw.
TEST_F(CliRun, NamesFromAPersonStayStrictJsonAndNeverReachTheTerminalRaw) {
    const auto strictUtf8 = [](const std::string& text) {
        try {
            (void)json(text).dump();
            return true;
        } catch (const json::type_error&) {
            return false;
        }
    };
    const std::string image = (dir_ / "os.bin").string();
    const std::string odd = (dir_ / "x y").string();
    fs::create_directory(odd);
    const std::vector<std::string> ports = {
        "QZ\xff"
        "9",
        "QZ9\x1b[2J\x1b]0;owned\x07", odd + "/my dev's", odd + "/tty\x1b[31m\xc2\x9b"};
    // An image and a destination a person named, the same way.
    const std::string oddName = "os \x1b]0;owned\x07\xff.bin";
    const std::string oddFile = (dir_ / oddName).string();
    const std::vector<std::vector<std::string>> commands = {
        {"probe", "--json"},
        {"probe"},
        {"flash", "--json", image},
        {"flash", image},
        {"verify", "--json", image},
        {"doctor"},
        {"flash", "--json", oddFile},
        {"flash", oddFile},
        {"read", (dir_ / "none" / oddName).string()}};
    for (const std::string& port : ports) {
        for (const std::vector<std::string>& command : commands) {
            std::vector<std::string> args = command;
            args.insert(args.begin() + 1, {"--port", port});
            SCOPED_TRACE(json(args).dump(-1, ' ', false, json::error_handler_t::replace));
            const Ended ended = RunCli(args);
            EXPECT_NE(ended.status, 0);
            EXPECT_NE(ended.status, 70) << ended.err;
            const bool asJson =
                std::find(command.begin(), command.end(), "--json") != command.end();
            for (const std::string* output : {&ended.out, &ended.err}) {
                EXPECT_EQ(output->find('\x1b'), std::string::npos) << *output;
                EXPECT_TRUE(strictUtf8(*output)) << *output;
                // JSON carries a C1 control as the character it is, for scripts; a terminal is
                // never given one.
                if (!asJson || output == &ended.err) {
                    EXPECT_EQ(output->find("\xc2\x9b"), std::string::npos) << *output;
                }
            }
            if (asJson) {
                std::istringstream lines(ended.out);
                for (std::string line; std::getline(lines, line);) {
                    EXPECT_TRUE(json::accept(line)) << line;
                }
            }
        }
    }
}

// An emulator whose queue of connections is full (it hangs, or never accepts) ends probe within
// seconds, saying so, where a blocking connect would wait for good.
TEST_F(CliRun, AnEmulatorThatAcceptsNoConnectionEndsProbeWithinSeconds) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_.PipePath("QZ88").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    user_.Give(path);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (int client; queued.size() < 64; queued.push_back(client)) {
        client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            break;
        }
    }
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";

    const auto start = Clock::now();
    const Ended probe = RunCli({"probe", "--port", "QZ88"});
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(probe.status, 3) << probe.err;
    ExpectLines(probe.err, {"the emulator QZ88 does not accept connections"});
    EXPECT_LT(took, 10.0);
    for (const int client : queued) {
        ::close(client);
    }
    ::close(listener);
}

// Each command's --help lists the exit statuses it ends with, each line as the one table of
// statuses says it for that command, and none that belongs to another command.
TEST_F(CliRun, EachCommandsHelpListsItsOwnExitStatuses) {
    const struct {
        const char* command;
        std::vector<int> statuses;        // what the command can end with
        std::vector<std::string> unsaid;  // what belongs to another command
    } cases[] = {
        {"flash", {0, 1, 2, 2, 3, 4, 5, 6, 7, 70, 130}, {"FILE exists", "verify"}},
        {"watch", {0, 1, 2, 7, 70, 130}, {"FILE", "read-word"}},
        {"probe", {0, 1, 3, 4, 7, 70, 130}, {"FILE", "image"}},
        {"read", {0, 1, 2, 3, 4, 70, 130}, {"the image is missing", "--backup"}},
        {"verify", {0, 1, 2, 3, 4, 7, 8, 70, 130}, {"FILE", "--backup"}},
        {"doctor", {0, 1}, {"image was sent"}},
        {"ports", {0, 1, 70}, {"image"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Ended help = RunCli({c.command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        const std::string listed = help.out.substr(help.out.find("Exit status:\n"));
        std::vector<int> statuses;
        std::string said;
        for (const ExitStatusLine& line : ExitStatusLines(CommandOf(c.command))) {
            statuses.push_back(line.Status);
            char number[8];
            std::snprintf(number, sizeof number, "%3d  ", static_cast<int>(line.Status));
            said += "\n" + Replace(number + line.Text, "\n", "\n     ");
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(listed.find("Exit status:" + said + "\n"), 0u) << listed;
        for (const std::string& text : c.unsaid) {
            EXPECT_EQ(listed.find(text), std::string::npos) << text << " in " << listed;
        }
    }
}

TEST_F(CliRun, PortsDescribesEachEntryAndLeavesOutAPipeNobodyServes) {
    StartSim(Transport::Pipe);
    const Ended listed = RunCli({"ports", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json ports = json::parse(listed.out);
    // Looked up by name, so the test does not depend on what other ports the machine has.
    const auto qz07 = std::find_if(ports.begin(), ports.end(),
                                   [](const json& port) { return port["port"] == "QZ07"; });
    // Must stop the test here: the lines below read through the iterator.
    ASSERT_NE(qz07, ports.end()) << listed.out;
    EXPECT_EQ((*qz07)["kind"], "pipe");
    const std::string table = RunCli({"ports"}).out;
    const auto line = table.find("QZ07 ");
    ASSERT_NE(line, std::string::npos) << table;
    // From the end of the four letters of QZ07 the blanks of the column are skipped. The 14
    // characters are the 13 of "emulator pipe" and a newline, so nothing may follow it on that
    // line.
    EXPECT_EQ(table.substr(table.find_first_not_of(' ', line + 4), 14), "emulator pipe\n");

    // Killed, the emulator leaves its socket behind; nobody serves it.
    sim_->Signal(SIGKILL);
    // The process has to be gone before the list is asked for, or the pipe would still be served.
    sim_->Wait(Clock::now() + 10s);
    // Without the file the last check would pass for the wrong reason: the point is that the file
    // is there and the pipe is left out all the same.
    ASSERT_TRUE(fs::exists(dir_ / "lumetra-pipe/QZ07"));
    const Ended after = RunCli({"ports", "--json"});
    EXPECT_EQ(after.out.find("QZ07"), std::string::npos) << after.out;
}

// An adapter that holds every answer back for its latency timer (the simulator paced at 115,200
// baud with --latency-ms 16) gets one hint with its cost and what to change, on standard error
// and in --json's end object; a link that passes the answers on at once gets none. That one is
// unpaced: its answers come well within a page's time on the line however slowly the
// simulator runs on a busy machine.
TEST_F(CliRun, AnswersHeldBackByTheAdapterGetOneHint) {
    const auto hints = [](const std::string& text) {
        std::size_t count = 0;
        for (auto at = text.find("hint: "); at != std::string::npos;
             at = text.find("hint: ", at + 1))
            ++count;
        return count;
    };
    const auto endObject = [](const std::string& out) {
        const auto last = out.find_last_of('\n', out.size() - 2);
        return json::parse(out.substr(last == std::string::npos ? 0 : last + 1));
    };
    const std::string image = (dir_ / "os.bin").string();

    const std::string slowPort =
        StartSim(Transport::Pty, {"--baud", "115200", "--latency-ms", "16"});
    const Ended slow = RunCli({"flash", "--json", "--port", slowPort, image});
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(hints(slow.err), 1u) << slow.err;
    // A pty has no adapter: the late answers are the emulator's, and no timer is to be lowered.
    ExpectLines(slow.err, {"which cost this download ", "the emulator behind " + slowPort +
                                                            " is slow to answer, no adapter "
                                                            "holds them back\n"});
    EXPECT_EQ(slow.err.find("latency_timer"), std::string::npos) << slow.err;
    const json slowEnd = endObject(slow.out);
    const json& late = slowEnd["late_answers"];
    EXPECT_TRUE(late["hint"].get<bool>()) << slowEnd.dump();
    EXPECT_GE(late["replies"].get<int>(), 500) << slowEnd.dump();
    EXPECT_GT(late["mean_ms"].get<double>(), 12) << slowEnd.dump();
    EXPECT_LT(late["mean_ms"].get<double>(), 80) << slowEnd.dump();
    EXPECT_GT(late["seconds"].get<double>(), 6) << slowEnd.dump();
    EXPECT_EQ(hints(slowEnd["messages"].dump()), 1u) << slowEnd.dump();

    const Ended normal = RunCli({"flash", "--json", "--port", StartSim(Transport::Pty), image});
    EXPECT_EQ(normal.status, 0) << normal.err;
    EXPECT_EQ(hints(normal.err), 0u) << normal.err;
    const json normalEnd = endObject(normal.out);
    EXPECT_FALSE(normalEnd["late_answers"]["hint"].get<bool>()) << normalEnd.dump();
    EXPECT_LT(normalEnd["late_answers"]["mean_ms"].get<double>(), 8 /* the hint's threshold */)
        << normalEnd.dump();
}

// CliRun is a complete fixture already, so only the parameter is added to it. Tests written with
// TEST_F(CliRun) stay without one and run once, those with TEST_P here run on both transports.
class CliTransport : public CliRun, public ::testing::WithParamInterface<Transport> {};

TEST_P(CliTransport, APortInUseIsHeldByAnotherProgram) {
    const std::string port = StartSim(GetParam());
    // The first host, another program of the user's, keeps the port: the pseudo-terminal
    // locked, the pipe's one connection.
    const auto first = [&] {
        const AsTestUser asUser(user_);
        return TIOObject::CreateLink(port);
    }();
    ASSERT_NE(first, nullptr);
    const auto start = Clock::now();
    const Ended second = RunCli({"flash", "--port", port, (dir_ / "os.bin").string()});
    EXPECT_EQ(second.status, 3) << second.err;
    ExpectLines(second.err, {port + " is held by another program"});
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.5);
    EXPECT_EQ(EndSimAndReadReport()["bytes_received"], 0) << "the device heard nothing of it";
}

// A download's exclusive use of the port ends with it, and with a refusal: a pseudo-terminal's
// far end keeps the line, and with it a flag left on that turns away every open but root's.
TEST_F(CliRun, AUserInDialoutFlashesOneServedPortAgainAndAgain) {
    const std::string port = StartSim(Transport::Pty);
    const std::string image = (dir_ / "os.bin").string();
    for (const char* run : {"first", "second"}) {
        const Ended ended = RunCli({"flash", "--port", port, image});
        EXPECT_EQ(ended.status, 0) << "the " << run << " download: " << ended.err;
    }
    // A refused download ends its exclusive use too. The holder is the user's own (another
    // user's are out of sight), and reads nothing: the hang-up that ends a download would end a
    // reader.
    {
        ChildProcess holder(user_.Command({"/bin/sh", "-c", "exec sleep 30 <\"$0\"", port}),
                            {.out = dir_ / "holder.out", .err = dir_ / "holder.err"});
        ASSERT_TRUE(HoldsSoon(holder.Pid(), port)) << ReadText(dir_ / "holder.err");
        const Ended refused = RunCli({"flash", "--port", port, image});
        EXPECT_EQ(refused.status, 3) << refused.err;
        holder.Signal(SIGTERM);
        holder.Wait(Clock::now() + 10s);
    }
    const Ended after = RunCli({"flash", "--port", port, image});
    EXPECT_EQ(after.status, 0) << "after a refusal: " << after.err;
}

// Two names of one device are one port: refused before anything is opened, both names said.
TEST_F(CliRun, OneDeviceNamedTwiceIsRefusedBeforeAnyByteIsSent) {
    const std::string cable = (dir_ / "ttyLumetraCable").string();
    const std::string port = StartSim(Transport::Pty, {"--link", cable});
    const std::string image = (dir_ / "os.bin").string();
    for (const auto& [first, second] : {std::pair{port, cable}, std::pair{cable, port}}) {
        const Ended ended = RunCli({"flash", "--port", first, "--port", second, image});
        EXPECT_EQ(ended.status, 1) << ended.err;
        ExpectLines(ended.err, {"error: --port " + first + " and --port " + second +
                                " are the same port: name it once"});
    }
    EXPECT_EQ(EndSimAndReadReport()["bytes_received"], 0) << "the device heard nothing of it";
}

// A port held by a program of another user: the user cannot see which, and is told so and how
// to find out, not sent to look for a program of their own.
TEST_F(CliRun, AHolderOutOfTheUsersSightIsSaidToBeSo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the holder of another user is root's";
    }
    const std::string port = StartSim(Transport::Pty);
    const auto holder = TIOObject::CreateLink(port);  // root's, and for it alone
    ASSERT_NE(holder, nullptr);
    const Ended refused = RunCli({"flash", "--port", port, (dir_ / "os.bin").string()});
    EXPECT_EQ(refused.status, 3) << refused.err;
    ExpectLines(refused.err, {port +
                              " is held by another program, one of another user's that you cannot "
                              "see (sudo lumetra-cli doctor --port " +
                              port + " names it): close that program and try again\n"});
    EXPECT_EQ(EndSimAndReadReport()["bytes_received"], 0) << "the device heard nothing of it";
}

// A server that keeps its pty's slave open (so that the line stays up between clients) holds
// the pty's master: it is the calculator's end of the line, and the port is flashed through it.
TEST_F(CliRun, APtyWhoseServerKeepsItsSlaveOpenIsFlashed) {
    const std::string calculator = StartSim(Transport::Pty);
    // The user's own server, as socat or an emulator would be: in sight of the user's
    // lumetra-cli, as it would be of the port's refusal.
    ChildProcess relay(user_.Command({PTY_RELAY_PATH, calculator}), {.err = dir_ / "relay.err"});
    const std::string line =
        relay.ReadLine(ChildProcess::Stream::Out, Clock::now() + 10s).value_or("");
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line << ReadText(dir_ / "relay.err");
    const std::string port = line.substr(5);

    const Ended ended = RunCli({"flash", "--port", port, (dir_ / "os.bin").string()});
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err.find("held by another program"), std::string::npos) << ended.err;
    const Ended doctor = RunCli({"doctor", "--port", port});
    EXPECT_EQ(doctor.status, 0) << doctor.out;
    ExpectLines(doctor.out, {"ok       " + port + ": pseudo-terminal\n"});
    relay.Signal(SIGTERM);
    relay.Wait(Clock::now() + 10s);
    EXPECT_EQ(EndSimAndReadReport()["page_commands"]["count"], 512);
}

// doctor, asked by a user of a link to a port: the device behind it, and what the system keeps
// out of sight.
TEST_F(CliRun, DoctorDescribesTheDeviceALinkLeadsTo) {
    const std::string cable = (dir_ / "ttyLumetraCable").string();
    const std::string port = StartSim(Transport::Pty, {"--link", cable});
    const Ended doctor = RunCli({"doctor", "--port", cable});
    EXPECT_EQ(doctor.status, 0) << doctor.out;
    // Root's processes, the first of them, are out of any other user's sight.
    const std::vector<std::string> lines = {
        "ok       " + cable + ": pseudo-terminal; a link to " + port + "\n",
        "ok       " + cable + ": you may open it\n",
        "ok       " + cable +
            ": no program of yours holds it; other users' programs are out of your sight (sudo "
            "lumetra-cli doctor --port " +
            cable + " sees them all)\n"};
    ExpectLines(doctor.out, lines);
    EXPECT_EQ(doctor.out.find("built-in"), std::string::npos) << doctor.out;
}

// Without --port, a built-in serial port is never woken: no calculator is likely behind it.
TEST_F(CliRun, WithNothingToChooseFlashListsThePortsAndOpensNone) {
    const Ended ports = RunCli({"ports", "--json"});
    ASSERT_EQ(ports.status, 0) << ports.err;
    const json listed = json::parse(ports.out);
    for (const json& entry : listed) {
        if (entry["kind"] == "usb") {
            GTEST_SKIP() << "this computer has a USB serial adapter: " << entry["port"];
        }
    }
    const auto start = Clock::now();
    const Ended ended = RunCli({"flash", (dir_ / "os.bin").string()});
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0)
        << "no port was woken";
    EXPECT_EQ(ended.status, 1) << ended.err;
    std::vector<std::string> lines = {
        "error: no USB serial adapter or emulator pipe found: connect the calculator or start the "
        "emulator, or name the port with --port\n"};
    for (const json& entry : listed) {
        lines.push_back("  " + entry["port"].get<std::string>() + "  " +
                        entry["description"].get<std::string>() + "\n");
    }
    ExpectLines(ended.err, lines);
    EXPECT_EQ(ended.err.find("waking"), std::string::npos) << ended.err;
}

// A program that opened the port without a lock, as a modem manager probing a new port does:
// lumetra-cli names it and leaves the port to it rather than share the bytes; doctor names it.
TEST_F(CliRun, AProgramReadingTheSerialPortIsNamedAndTheDownloadRefused) {
    const std::string port = StartSim(Transport::Pty);
    // The user's own, in sight of the user's lumetra-cli.
    ChildProcess reader(user_.Command({"/bin/cat", port}),
                        {.out = dir_ / "cat.out", .err = dir_ / "cat.err"});
    ASSERT_TRUE(HoldsSoon(reader.Pid(), port))
        << "cat did not open " << port << ": " << ReadText(dir_ / "cat.err");
    const Ended refused = RunCli({"flash", "--port", port, (dir_ / "os.bin").string()});
    EXPECT_EQ(refused.status, 3) << refused.err;
    ExpectLines(refused.err, {"error: cannot open " + port + ": another program holds it\n" + port +
                              " is held by another program, cat (pid " +
                              std::to_string(reader.Pid()) + "): close it and try again"});
    // doctor says so too, beside what it finds in order.
    const Ended doctor = RunCli({"doctor", "--port", port, (dir_ / "os.bin").string()});
    EXPECT_EQ(doctor.status, 1) << doctor.out;
    ExpectLines(doctor.out,
                {"ok       lumetra-cli: lumetra-cli ", "ok       system: ",
                 "ok       " + port + ": ", "ok       " + port + ": you may open it",
                 "problem  " + port + ": " + port + " is held by another program, cat (pid " +
                     std::to_string(reader.Pid()) + "): close it and try again\n",
                 "ok       image: " + (dir_ / "os.bin").string() +
                     " holds 131,072 bytes, as the loader takes them; SHA-256 "});
    reader.Signal(SIGTERM);
    reader.Wait(Clock::now() + 10s);
    EXPECT_EQ(EndSimAndReadReport()["bytes_received"], 0) << "the device heard nothing of it";
}

TEST_P(CliTransport, InterruptsStopOnlyWhereTheCalculatorCanBeFlashedAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        int atPage;                // the first signal once this page is out; 0: at the first step
        std::vector<int> signals;  // each after the previous one was heard
        int status;
        const char* line;
    } cases[] = {
        {"one Ctrl-C: the download goes on",
         {},
         20,
         {SIGINT},
         0,
         "warning: stopping now leaves the calculator without a working system; the download "
         "goes on"},
        {"two Ctrl-C: it stops after a page",
         {},
         20,
         {SIGINT, SIGINT},
         130,
         ": the flash is partly written\nreset the calculator into its boot monitor and flash "
         "again\n"},
        {"SIGTERM: it stops after a page", {}, 20, {SIGTERM}, 143, ": the flash is partly written"},
        {"Ctrl-C before the loader: it stops at once",
         {"silent"},
         0,
         {SIGINT},
         130,
         "interrupted before the flash loader was started: nothing was written to the flash\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> simArgs = {"--program-ms", "3"};
        for (const std::string& fault : c.faults)
            simArgs.insert(simArgs.end(), {"--fault", fault});
        const std::string port = StartSim(GetParam(), simArgs);
        ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "flash", "--json", "--port", port,
                                        (dir_ / "os.bin").string()}),
                         {.err = dir_ / "cli.err"});

        // Every line of standard output is one JSON object.
        JsonOutput output(cli);
        for (json object = output.Next(); !object.is_null(); object = output.Next()) {
            if (object["event"] == "page" ? object["page"] >= c.atPage : c.atPage == 0) {
                break;
            }
        }
        const auto signalled = Clock::now();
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
        while (!output.Next().is_null()) {
        }
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value());
        const std::string errors = ReadText(dir_ / "cli.err");
        EXPECT_EQ(end->status, c.status) << errors;
        EXPECT_NE(errors.find(c.line), std::string::npos) << errors;
        const std::vector<json>& objects = output.Objects();
        ASSERT_FALSE(objects.empty());
        EXPECT_EQ(objects.back()["event"], "end");
        EXPECT_EQ(objects.back()["status"], c.status);
        if (c.atPage == 0) {
            // Not after the link's current wait of a second.
            EXPECT_LT(std::chrono::duration<double>(Clock::now() - signalled).count(), 0.6)
                << "at once";
            EXPECT_EQ(EndSimAndReadReport()["page_commands"]["count"], 0);
            continue;
        }

        if (c.status != 0) {
            // "interrupted after page N of 512": the loader took N whole pages and waits.
            const auto at = errors.find("interrupted after page ");
            ASSERT_NE(at, std::string::npos) << errors;
            const int taken = std::stoi(errors.substr(at + 23));
            EXPECT_EQ(objects.back()["pages_written"], taken);
            sim_->Signal(SIGUSR1);  // the reset button
            const auto deadline = Clock::now() + 5s;
            while (!fs::exists(dir_ / "report.json") && Clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            }
            const json report = json::parse(ReadText(dir_ / "report.json"));
            EXPECT_EQ(report["page_commands"]["count"], taken);
            const std::uint64_t firstPage = report["starts"][0]["offset"].get<std::uint64_t>() + 10;
            EXPECT_EQ((report["bytes_received"].get<std::uint64_t>() - firstPage) % 257, 0u)
                << "whole pages and their check bytes only";
            // After the reset the calculator is flashed again.
            const Ended again = RunCli({"flash", "--port", port, (dir_ / "os.bin").string()});
            EXPECT_EQ(again.status, 0) << again.err;
        }
        const json report = EndSimAndReadReport();
        EXPECT_EQ(report["deviations"], json::array()) << report["deviations"].dump(1);
        EXPECT_EQ(ReadText(dir_ / "flash.bin"), std::string(image_.begin(), image_.end()));
        fs::remove(dir_ / "report.json");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, CliTransport,
                         ::testing::Values(Transport::Pty, Transport::Pipe),
                         [](const auto& param_info) {
                             // Becomes the last part of the test's name, as in
                             // APortInUseIsHeldByAnotherProgram/Pty.
                             return param_info.param == Transport::Pty ? "Pty" : "Pipe";
                         });

// The cable pulled or the emulator killed in the middle of a download: the download ends at
// once with the step's own message and says where the port went, and the next run, with the
// port back under the same name, flashes the calculator. The simulator counts pages from 0 and
// goes once it has answered page 98: the 99th is written, and the host finds the port gone as it
// sends the 100th.
TEST_F(CliRun, APortThatGoesAwayEndsTheDownloadAtOnceAndTheNextRunWorks) {
    struct Case {
        const char* name;
        Transport transport;
        std::vector<std::string> faults;
        bool killDuringHandshake;  // the simulator is killed while it stays silent
        int status;
        std::vector<std::string> lines;  // $PORT: the port's name
    } cases[] = {
        {"pty: the far end closes at page 100",
         Transport::Pty,
         {"hangup-after-page=98"},
         false,
         6,
         {"error: $PORT went away at page 100 of 512\n",
          "$PORT went away at page 100 of 512: the flash is partly written\n"}},
        {"pty: the emulator killed at page 100",
         Transport::Pty,
         {"killed-after-page=98"},
         false,
         6,
         {"error: $PORT went away at page 100 of 512\n",
          "$PORT went away at page 100 of 512: the flash is partly written\n"}},
        {"pipe: the emulator killed at page 100",
         Transport::Pipe,
         {"killed-after-page=98"},
         false,
         6,
         {"error: $PORT went away at page 100 of 512\n",
          "$PORT went away at page 100 of 512: the flash is partly written\n"}},
        {"pipe: the emulator closes at page 100",
         Transport::Pipe,
         {"hangup-after-page=98"},
         false,
         6,
         {"$PORT went away at page 100 of 512"}},
        {"pty: gone during the handshake",
         Transport::Pty,
         {"silent"},
         true,
         3,
         {"error: $PORT went away during the handshake\n",
          "$PORT went away during the handshake: check the cable\n"}},
        {"pipe: the emulator killed during the handshake",
         Transport::Pipe,
         {"silent"},
         true,
         3,
         {"error: the emulator closed $PORT during the handshake\n",
          "the emulator closed $PORT during the handshake: start it again"}},
    };
    const std::string ptyLink = (dir_ / "ttyLumetraCable").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> simArgs;
        for (const std::string& fault : c.faults)
            simArgs.insert(simArgs.end(), {"--fault", fault});
        if (c.transport == Transport::Pty) {
            simArgs.insert(simArgs.end(), {"--link", ptyLink});
        }
        std::string port = StartSim(c.transport, simArgs);
        if (c.transport == Transport::Pty) {
            port = ptyLink;
        }
        ChildProcess cli(user_.Command({LUMETRA_CLI_PATH, "flash", "--json", "--port", port,
                                        (dir_ / "os.bin").string()}),
                         {.err = dir_ / "cli.err"});
        std::optional<Clock::time_point> killed;
        if (c.killDuringHandshake) {
            // Once the first attempt has begun: the port is open and the device stays silent.
            while (const auto line = cli.ReadLine(ChildProcess::Stream::Out, Clock::now() + 10s)) {
                if (json::parse(*line)["event"] == "phase") {
                    break;
                }
            }
            sim_->Signal(SIGKILL);
            killed = Clock::now();
        }
        // The last page that went out, and the end.
        double lastPage = -1, endSeconds = -1;
        json endObject;
        while (const auto line = cli.ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s)) {
            const json object = json::parse(*line);
            if (object["event"] == "page") {
                lastPage = object["elapsed"];
            } else if (object["event"] == "end") {
                endSeconds = object["elapsed"];
                endObject = object;
            }
        }
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value());
        const std::string errors = ReadText(dir_ / "cli.err");
        EXPECT_EQ(end->status, c.status) << errors;
        EXPECT_EQ(endObject["status"], c.status);
        std::vector<std::string> lines;
        for (const std::string& line : c.lines) {
            lines.push_back(Replace(line, "$PORT", port));
        }
        ExpectLines(errors, lines);
        // Not after the waits and attempts of a silent device: the goal is a second.
        const double after = killed ? std::chrono::duration<double>(end->at - *killed).count()
                                    : endSeconds - lastPage;
        EXPECT_LT(after, 3.0) << "ended " << after << " s after the port went away";
        std::printf("%s: ended %.3f s after the port went away\n", c.name, after);
        if (!killed) {
            EXPECT_EQ(endObject["pages_written"], 99);
        }
        ASSERT_TRUE(sim_->Wait(Clock::now() + 10s).has_value()) << "the simulator went with it";

        // The port back under the same name: a second run flashes the calculator.
        StartSim(c.transport, c.transport == Transport::Pty
                                  ? std::vector<std::string>{"--link", ptyLink}
                                  : std::vector<std::string>{});
        const Ended again = RunCli({"flash", "--port", port, (dir_ / "os.bin").string()});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(EndSimAndReadReport()["deviations"], json::array());
        EXPECT_EQ(ReadText(dir_ / "flash.bin"), std::string(image_.begin(), image_.end()));
        fs::remove(dir_ / "flash.bin");
    }
}

// The lines of a command's output, in order.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The words of a line that a translation says its own way: what is left of it without the
// names in it (ports, files, folders), options and anything with a digit in it (versions,
// counts, times, fingerprints), as words of three letters or more.
std::vector<std::string> WordsOf(std::string line, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        line = Replace(line, name, " ");
    }
    std::vector<std::string> found;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        if (word.starts_with("--") || word.starts_with("'--") ||
            std::any_of(word.begin(), word.end(),
                        [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        std::size_t letters = 0, longest = 0;
        for (const unsigned char c : word) {
            letters = std::isalpha(c) ? letters + 1 : 0;
            longest = std::max(longest, letters);
        }
        if (longest >= 3) {
            found.push_back(word);
        }
    }
    return found;
}

// What a script reads, without the times, which differ from one run to the next ("sent in 13
// seconds" among the messages too).
json Timeless(const std::string& records) {
    json lines = json::array();
    const auto timeless = [](json& object) {
        object.erase("elapsed");
        object.erase("seconds");
        if (!object.contains("messages")) {
            return;
        }
        for (json& message : object["messages"]) {
            const std::string text = message;
            const auto in = text.rfind(" in "), unit = text.rfind(" second");
            if (in != std::string::npos && unit != std::string::npos && in < unit) {
                message = text.substr(0, in + 4) + "N" + text.substr(unit);
            }
        }
    };
    for (const std::string& line : LinesOf(records)) {
        json value = json::parse(line);
        if (value.is_array()) {
            std::for_each(value.begin(), value.end(), timeless);
        } else {
            timeless(value);
        }
        lines.push_back(value);
    }
    return lines;
}

// A Spanish system: every line for the person in Spanish, the message and the cause under it;
// --json and --log the same in every language but for the seconds.
TEST_F(CliRun, SpeaksTheSystemsLanguageAndKeepsItsRecordsInEnglish) {
    const fs::path logs = UsersFolder("logs");
    const std::string missing = (dir_ / "no está.bin").string(), image = (dir_ / "os.bin").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> spanish, english;
    } cases[] = {
        {{"flash", "--port", "QZ98", missing},
         2,
         {"error: no se puede usar " + missing + " como imagen\n",
          missing + ": no existe el archivo\n"},
         {"error: cannot use " + missing + " as the image\n", missing + ": no such file\n"}},
        {{"flash", "--port", "QZ98", image},
         3,
         {"error: no se puede abrir la tubería de emulador QZ98: ningún emulador la ofrece\n",
          "ningún emulador ofrece QZ98: inicie el emulador o ejecute «lumetra-cli ports»\n"},
         {"error: cannot open the emulator pipe QZ98: no emulator offers it\n",
          "no emulator offers QZ98: start the emulator, or run 'lumetra-cli ports'\n"}},
    };
    // The seconds are the one field that may differ between two runs.
    const auto timeless = [](std::string records) {
        json lines = json::array();
        std::istringstream in(records);
        for (std::string line; std::getline(in, line);) {
            json object = json::parse(line);
            object.erase("elapsed");
            lines.push_back(object);
        }
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::map<std::string, json> objects, log;
        for (const auto& [lang, lines] :
             {std::pair{"es_ES.UTF-8", c.spanish}, std::pair{"C", c.english}}) {
            const Ended said = RunCliIn(lang, c.args);
            EXPECT_EQ(said.status, c.status) << said.err;
            ExpectLines(said.err, lines);
            std::vector<std::string> args = c.args;
            const fs::path file = logs / (std::string(lang) + ".jsonl");
            args.insert(args.begin() + 1, {"--json", "--log", file.string()});
            const Ended recorded = RunCliIn(lang, args);
            EXPECT_EQ(recorded.status, c.status) << recorded.err;
            ExpectLines(recorded.err, lines);
            objects[lang] = timeless(recorded.out);
            log[lang] = timeless(ReadText(file));
            fs::remove(file);
        }
        EXPECT_EQ(objects["es_ES.UTF-8"], objects["C"]);
        EXPECT_EQ(log["es_ES.UTF-8"], log["C"]);
        EXPECT_NE(objects["C"].dump().find(c.english.front().substr(0, 12)), std::string::npos)
            << objects["C"].dump();
    }

    // A whole download: its steps and pages in Spanish as they come.
    const std::string port = StartSim(Transport::Pipe);
    const Ended flashed = RunCliIn("es_ES.UTF-8", {"flash", "--port", port, image});
    EXPECT_EQ(flashed.status, 0) << flashed.err;
    ExpectLines(flashed.err,
                {"despertando el monitor de arranque en " + port + " (intento 1 de",
                 "enviando el cargador de flash\n", "enviadas 512/512 páginas (128/128 KB)\n"});
    // "enviado en 1 segundo", "enviado en 13 segundos": the plural that fits the count.
    int seconds = -1;
    char unit[16] = {};
    ASSERT_EQ(std::sscanf(flashed.out.c_str(), "enviado en %d %15s", &seconds, unit), 2)
        << flashed.out;
    EXPECT_STREQ(unit, seconds == 1 ? "segundo" : "segundos") << flashed.out;
    EXPECT_EQ(EndSimAndReadReport()["deviations"], json::array());
    std::vector<std::uint8_t> expected = image_;
    expected.resize(131072, 0);
    EXPECT_TRUE(ReadText(dir_ / "flash.bin") == std::string(expected.begin(), expected.end()));
}

// Every line lumetra-cli says to a person, in French, German and Spanish, as the same run says
// it in English: no line that holds a word is left English, the English lines are as they were,
// and what scripts read (--json, --log) is the same in every language but for the times.
TEST_F(CliRun, SaysEveryLineInTheReadersLanguageAndKeepsItsRecordsInEnglish) {
    const std::string port = StartSim(Transport::Pipe, {"--baud", "0"});
    const fs::path folder = UsersFolder("lecture «été» n°1");
    const std::string image = (dir_ / "os.bin").string(),
                      read = (folder / "old flash.bin").string();
    const std::string wrong(64, 'a');
    // The flash starts erased; each step runs in every language before the next.
    struct Step {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> english;  // lines as English says them ($PORT, $IMAGE)
        bool json = true, log = false;
        bool removeRead = false;  // the read's file goes after each run
    } steps[] = {
        {{"ports"}, Success, {" emulator pipe\n"}},
        {{"doctor", "--port", "$PORT", "$IMAGE"},
         Success,
         {"ok       $PORT: emulator pipe, served\n",
          "ok       image: $IMAGE holds 131,072 bytes, as the loader takes them; SHA-256 "}},
        {{"probe", "--port", "$PORT"},
         Success,
         {"$PORT: the boot monitor answers (attempt 1 of 3, after "}},
        {{"verify", "$IMAGE", "--port", "$PORT"},
         FlashDiffers,
         {"error: the flash differs from the image\n"},
         true,
         true},
        {{"flash", "--expect-sha256", wrong, "--port", "$PORT", "$IMAGE"},
         ImageProblem,
         {"error: $IMAGE is not the expected image: its SHA-256 is ",
          "nothing was sent: check the image file, or the fingerprint given to --expect-sha256\n"},
         true,
         true},
        {{"flash", "--port", "$PORT", "--port", "$PORT", "$IMAGE"},
         Usage,
         {"error: --port $PORT is named twice\n"}},
        {{"flash", "$IMAGE", "--port", "$PORT"}, Success, {"sent in "}, true, true},
        {{"verify", "--port", "$PORT", "$IMAGE"},
         Success,
         {"the flash holds $IMAGE (SHA-256 "},
         true,
         true},
        {{"read", "--port", "$PORT", read},
         Success,
         {"read 512 pages (131,072 bytes) in ", " into " + read + "\n",
          "the calculator restarts: the reading program ends by asking for its reset, as the flash "
          "loader does\n"},
         true,
         true,
         true},
        {{"read", "$IMAGE", "--port", "$PORT"},
         DestinationProblem,
         {"error: $IMAGE exists: name another file, or add --force to replace it\n"},
         true,
         true},
        {{"watch", "--include-present", "$IMAGE"},
         Success,
         {"watching for calculators: each new port is flashed once; Ctrl-C ends\n",
          "$PORT: sent in ", "stopped watching: done 1, failed 0, in progress 0\n"},
         true,
         true},
    };
    const fs::path logs = UsersFolder("logs");
    const auto filled = [&](std::string text) {
        return Replace(Replace(text, "$PORT", port), "$IMAGE", image);
    };
    const std::vector<std::string> names = {port,          image,         read,
                                            dir_.string(), "lumetra-cli", "QZ07"};
    // watch flashes the calculator there is, and ends at Ctrl-C.
    const auto watch = [&](const std::string& lang, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "-u",           "LANGUAGE",      "-u",
                                         "LC_ALL",       "-u",           "LC_MESSAGES",   "-u",
                                         "LUMETRA_LANG", "LANG=" + lang, LUMETRA_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        fs::remove(dir_ / "cli.out");
        fs::remove(dir_ / "cli.err");
        ChildProcess cli(user_.Command(argv), {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
        // Its calculator's line, or with --json its end object.
        const auto flashed = [&] {
            return LinesOf(ReadText(dir_ / "cli.err")).size() >= 2 ||
                   ReadText(dir_ / "cli.out").find("\"event\":\"end\"") != std::string::npos;
        };
        for (const auto deadline = Clock::now() + 30s; !flashed() && Clock::now() < deadline;) {
            std::this_thread::sleep_for(50ms);
        }
        cli.Signal(SIGINT);
        const auto end = cli.Wait(Clock::now() + 10s);
        EXPECT_TRUE(end.has_value()) << "watch did not end";
        return Ended{end ? end->status : -1, ReadText(dir_ / "cli.out"),
                     ReadText(dir_ / "cli.err")};
    };
    for (const Step& step : steps) {
        std::vector<std::string> args;
        for (const std::string& arg : step.args) {
            args.push_back(filled(arg));
        }
        SCOPED_TRACE(args.front() + " " + args.back());
        const auto run = [&](const std::string& lang, const std::vector<std::string>& with) {
            return with.front() == "watch" ? watch(lang, with) : RunCliIn(lang, with);
        };
        std::map<std::string, Ended> said;
        std::map<std::string, json> objects, logged;
        for (const char* lang : {"C", "fr_FR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8"}) {
            SCOPED_TRACE(lang);
            said[lang] = run(lang, args);
            EXPECT_EQ(said[lang].status, step.status) << said[lang].err;
            if (step.removeRead) {
                fs::remove(read);
            }
            if (!step.json) {
                continue;
            }
            std::vector<std::string> recording = args;
            const fs::path log = logs / (std::string(lang) + ".jsonl");
            recording.insert(recording.begin() + 1, "--json");
            if (step.log) {
                recording.insert(recording.end(), {"--log", log.string()});
            }
            const Ended recorded = run(lang, recording);
            EXPECT_EQ(recorded.status, step.status) << recorded.err;
            objects[lang] = Timeless(recorded.out);
            logged[lang] = step.log ? Timeless(ReadText(log)) : json();
            fs::remove(log);
            if (step.removeRead) {
                fs::remove(read);
            }
        }
        const Ended& english = said["C"];
        std::vector<std::string> expected;
        for (const std::string& line : step.english) {
            expected.push_back(filled(line));
        }
        ExpectLines(english.out + english.err, expected);
        const std::vector<std::string> englishLines = LinesOf(english.out + english.err);
        for (const char* lang : {"fr_FR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8"}) {
            SCOPED_TRACE(lang);
            const std::vector<std::string> lines = LinesOf(said[lang].out + said[lang].err);
            EXPECT_EQ(lines.size(), englishLines.size()) << said[lang].out << said[lang].err;
            // Line by line, as the same run said it in English: the same words are English
            // left, however the line is padded.
            for (std::size_t i = 0; i < std::min(lines.size(), englishLines.size()); ++i) {
                const std::vector<std::string> words = WordsOf(lines[i], names);
                EXPECT_TRUE(words.empty() || words != WordsOf(englishLines[i], names))
                    << "left in English: " << lines[i];
            }
            if (step.json) {
                EXPECT_EQ(objects[lang], objects["C"]);
                EXPECT_EQ(logged[lang], logged["C"]);
            }
        }
    }
    EXPECT_EQ(EndSimAndReadReport()["deviations"], json::array());
}
