// probe, read, verify and flash --backup against lumetra-sim, which counts every command it
// is sent. lumetra-cli runs as people run it: as an unprivileged user in dialout, on a port
// named by a symlink.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/json_output.h"
#include "support/pipe_folder.h"
#include "support/sample_image.h"
#include "support/test_user.h"
#include "utils/sha256.h"

using namespace lumetra;
using namespace lumetra::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class CliRead : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("LUMETRA_PORT");
        ::unsetenv("LUMETRA_MATCH");
        // The person's own folder, where the files they name are.
        home_ = dir_ / "home";
        fs::create_directory(home_);
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        user_.Give(home_);
        old_ = SampleImageBytes();
        new_ = old_;
        for (std::size_t i = 6 * 256; i < 7 * 256; ++i) {
            new_[i] = static_cast<std::uint8_t>(~new_[i]);  // page 7 of 512
        }
        Write("old.bin", old_);
        Write("new.bin", new_);
    }

    fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(home_ / name, std::ios::binary) << Bytes(bytes);
        return home_ / name;
    }

    // lumetra-sim on a pty that holds `old_` (or the file `flashIn` of home_), reached through
    // a symlink as a by-id name is;
    // the pty belongs to dialout, as a serial port does. Its faults as given. One simulator
    // for each run of lumetra-cli that opens its port: a pty keeps a port's exclusive use
    // while its far end is open, wherever that is not cleared when the port closes.
    std::string StartSim(const std::vector<std::string>& faults = {},
                         const std::string& name = "calculator",
                         const std::vector<std::string>& more = {},
                         const std::string& flashIn = "old.bin") {
        std::vector<std::string> args = {
            LUMETRA_SIM_PATH, "--pty",
            "--link",         (dir_ / name).string(),
            "--flash-in",     (home_ / flashIn).string(),
            "--flash-out",    (dir_ / (name + "-flash.bin")).string(),
            "--report",       (dir_ / (name + "-report.json")).string()};
        for (const std::string& fault : faults) {
            args.insert(args.end(), {"--fault", fault});
        }
        args.insert(args.end(), more.begin(), more.end());
        sims_.push_back(
            std::make_unique<ChildProcess>(args, ChildOutputs{.err = dir_ / (name + "-sim.err")}));
        const std::string line =
            sims_.back()->ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
        EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
        user_.Offered(line.substr(std::min<std::size_t>(5, line.size())));
        return (dir_ / name).string();
    }

    ChildProcess StartCli(std::vector<std::string> args) {
        args.insert(args.begin(), LUMETRA_CLI_PATH);
        return ChildProcess(user_.Command(args), {.out = "", .err = dir_ / "cli.err"});
    }

    struct Ended {
        int status;
        std::string out, err;
    };
    // `limits`: a program that runs lumetra-cli under limits of its own (prlimit ... --).
    Ended RunCli(const std::vector<std::string>& args,
                 const std::vector<std::string>& limits = {}) {
        std::vector<std::string> argv = limits;
        argv.push_back(LUMETRA_CLI_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess cli(user_.Command(argv), {.out = "", .err = dir_ / "cli.err"});
        const std::string out = cli.ReadRest(ChildProcess::Stream::Out, Clock::now() + 60s);
        const auto end = cli.Wait(Clock::now() + 10s);
        EXPECT_TRUE(end.has_value()) << "lumetra-cli did not end";
        return {end ? end->status : -1, out, ReadText(dir_ / "cli.err")};
    }

    // Ends the simulator `name` and gives its report.
    json Report(const std::string& name = "calculator") {
        for (auto& sim : sims_) {
            sim->Signal(SIGTERM);
            EXPECT_TRUE(sim->Wait(Clock::now() + 10s).has_value());
        }
        return json::parse(ReadText(dir_ / (name + "-report.json")));
    }

    // A device that heard nothing at all: not even the wake bytes.
    static void ExpectNothingSent(const json& report) {
        EXPECT_EQ(report["bytes_received"], 0) << report["command_counts"];
    }

    // What a device that was only read saw: handshakes and read-words, nothing that writes.
    static void ExpectOnlyRead(const json& report) {
        EXPECT_EQ(report["command_counts"]["W"], 0) << report["command_counts"];
        EXPECT_EQ(report["command_counts"]["S"], 0);
        EXPECT_EQ(report["command_counts"]["G"], 0);
        EXPECT_EQ(report["deviations"], json::array()) << report["deviations"];
    }

    // What a device that our reading program read saw: the preparation without a write to the
    // flash controller, the program uploaded and started, no page programmed, and the reset
    // the program ends with.
    static void ExpectReadByTheProgram(const json& report) {
        for (const json& write : report["register_writes"]) {
            EXPECT_NE(write["address"].get<std::string>().rfind("0xFFFFFF6", 0), 0u) << write;
        }
        EXPECT_EQ(report["page_commands"]["count"], 0);
        EXPECT_EQ(report["final_command"], nullptr);
        EXPECT_EQ(report["other_flash_commands"], json::array());
        EXPECT_EQ(report["command_counts"]["G"], 1);
        EXPECT_EQ(report["memory_reads"]["count"], 0) << "no read-word of the flash";
        EXPECT_EQ(report["reader"]["commands"]["E"], 1) << report["reader"];
        EXPECT_EQ(report["resets"], 1);
        EXPECT_EQ(report["cpu_stops"], json::array()) << report["cpu_stops"];
        EXPECT_EQ(report["deviations"], json::array()) << report["deviations"];
    }

    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
    const TestUser user_;
    fs::path home_;
    std::vector<std::uint8_t> old_, new_;
    std::vector<std::unique_ptr<ChildProcess>> sims_;
};

TEST_F(CliRead, ProbeSendsTheHandshakeAndNothingElse) {
    const std::string port = StartSim();
    const Ended probe = RunCli({"probe", "--port", port});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find(port + ": the boot monitor answers (attempt 1 of 3, after "),
              std::string::npos)
        << probe.out;
    const json report = Report();
    ExpectOnlyRead(report);
    EXPECT_EQ(report["command_counts"]["w"], 0);
    EXPECT_EQ(report["command_counts"]["wake"], 1);
}

TEST_F(CliRead, ProbeOfSeveralSaysWhichAnswerAndCountsThem) {
    const std::string answers = StartSim({}, "one");
    const std::string silent = StartSim({"silent"}, "two");
    const Ended probe = RunCli({"probe", "--port", silent, "--port", answers});
    EXPECT_EQ(probe.status, 7) << probe.out << probe.err;
    EXPECT_NE(probe.out.find(answers + ": the boot monitor answers"), std::string::npos);
    EXPECT_NE(probe.out.find(silent + ": no answer from the boot monitor (3 attempts"),
              std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("1 of 2 calculators answer\n"), std::string::npos) << probe.out;

    const Ended alone = RunCli({"probe", "--port", StartSim({"silent"}, "three")});
    EXPECT_EQ(alone.status, 4) << alone.out << alone.err;
    const Ended missing = RunCli({"probe", "--port", (dir_ / "nothing-here").string()});
    EXPECT_EQ(missing.status, 3) << missing.out << missing.err;
    ExpectOnlyRead(Report("one"));
}

TEST_F(CliRead, ReadGivesTheFlashAsTheDeviceHoldsItAndRefusesToReplaceAFile) {
    const std::string port = StartSim();
    const fs::path file = home_ / "backup.bin";
    // Options after the file, as people type them too.
    const Ended read = RunCli({"read", file.string(), "--port", port, "--words"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(ReadText(file) == Bytes(old_)) << "not the old image";
    EXPECT_NE(read.out.find("SHA-256 " + Sha256Hex(Bytes(old_))), std::string::npos) << read.out;

    // A file that is there stays, unless --force: the destination's status, as a folder that
    // does not take the file has.
    std::ofstream(file, std::ios::trunc) << "keep me";
    const Ended again = RunCli({"read", "--port", port, file.string()});
    EXPECT_EQ(again.status, 2) << "the destination's status";
    EXPECT_NE(again.err.find("error: " + file.string() + " exists"), std::string::npos)
        << again.err;
    EXPECT_EQ(ReadText(file), "keep me");
    const Ended forced =
        RunCli({"read", "--force", "--quiet", "--port", StartSim({}, "second"), file.string()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_TRUE(ReadText(file) == Bytes(old_)) << "not the old image";
    // Nothing but the file itself is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 3);

    const json report = Report();
    ExpectOnlyRead(report);
    EXPECT_EQ(report["memory_reads"]["count"], 32768);
}

TEST_F(CliRead, VerifyNamesThePagesThatDiffer) {
    const std::string port = StartSim();
    const Ended same = RunCli({"verify", "--words", "--port", port, (home_ / "old.bin").string()});
    EXPECT_EQ(same.status, 0) << same.err;

    const Ended differs =
        RunCli({"verify", (home_ / "new.bin").string(), "--port", StartSim({}, "second")});
    EXPECT_EQ(differs.status, 8) << differs.err;
    EXPECT_NE(differs.err.find("error: the flash differs from the image\n1 page differs: page 7 "
                               "of 512\n"),
              std::string::npos)
        << differs.err;

    const Ended listed =
        RunCli({"verify", "--json", "--port", StartSim({}, "third"), (home_ / "new.bin").string()});
    EXPECT_EQ(listed.status, 8);
    EXPECT_NE(listed.out.find("\"differing\":1,\"differing_pages\":[7]"), std::string::npos)
        << listed.out;

    // The image is checked as flash checks it, before the port is touched.
    Write("short.bin", std::vector<std::uint8_t>(1000, 0));
    const Ended shortImage = RunCli({"verify", "--port", port, (home_ / "short.bin").string()});
    EXPECT_EQ(shortImage.status, 2);
    const Ended otherSha = RunCli({"verify", "--port", port, "--expect-sha256",
                                   std::string(64, 'a'), (home_ / "old.bin").string()});
    EXPECT_EQ(otherSha.status, 2);

    const json report = Report();
    ExpectOnlyRead(report);
    EXPECT_EQ(report["command_counts"]["wake"], 1);
    EXPECT_EQ(report["memory_reads"]["count"], 32768);
}

TEST_F(CliRead, AWordThatComesLateOnceIsReadAgainAndTheFileIsExact) {
    const std::string port = StartSim({"read-late-after=1000"});
    const fs::path file = home_ / "backup.bin";
    const Ended read = RunCli({"read", "--port", port, "--words", file.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(ReadText(file) == Bytes(old_)) << "not the old image";
    const json report = Report();
    ExpectOnlyRead(report);
    EXPECT_EQ(report["command_counts"]["wake"], 2) << "woken again for the late word";
}

TEST_F(CliRead, AMonitorThatStopsAnsweringEndsWithStatus4NamingTheAddress) {
    const std::string port = StartSim({"reads-stop-after=100"});
    const fs::path file = home_ / "backup.bin";
    const Ended read = RunCli({"read", "--words", "--port", port, file.string()});
    EXPECT_EQ(read.status, 4) << read.err;
    EXPECT_NE(read.err.find("no word from 0x00100190"), std::string::npos) << read.err;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 2);
    ExpectOnlyRead(Report());
}

TEST_F(CliRead, CtrlCEndsTheReadAtOnceAndLeavesNoFile) {
    const std::string port = StartSim();
    const fs::path file = home_ / "backup.bin";
    ChildProcess cli = StartCli({"read", "--json", "--words", "--port", port, file.string()});
    JsonOutput output(cli);
    for (json object = output.Next(); !object.is_null(); object = output.Next()) {
        if (object["event"] == "page" && object["read"] == true && object["page"] >= 100) {
            break;
        }
    }
    const auto pressed = Clock::now();
    // Ctrl-C reaches the terminal's whole process group; here the process itself.
    ::kill(cli.Pid(), SIGINT);
    const auto end = cli.Wait(Clock::now() + 10s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 130) << ReadText(dir_ / "cli.err");
    EXPECT_LT(end->at - pressed, 500ms);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 2);
    ExpectOnlyRead(Report());
}

TEST_F(CliRead, FlashWithBackupKeepsTheOldFlashAndWritesTheNewImage) {
    const std::string port = StartSim();
    const fs::path backup = home_ / "backup.bin";
    const Ended flash = RunCli(
        {"flash", "--port", port, "--backup", backup.string(), (home_ / "new.bin").string()});
    ASSERT_EQ(flash.status, 0) << flash.err;
    EXPECT_TRUE(ReadText(backup) == Bytes(old_)) << "not the old image";
    const json report = Report();
    EXPECT_TRUE(ReadText(dir_ / "calculator-flash.bin") == Bytes(new_)) << "not the new image";
    EXPECT_EQ(report["command_counts"]["wake"], 1) << "one handshake for both";
    EXPECT_EQ(report["memory_reads"]["count"], 32768);
    EXPECT_EQ(report["deviations"], json::array()) << report["deviations"];
}

TEST_F(CliRead, FlashWritesNothingWhenTheBackupCannotBeMadeWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> faults;
        bool backupExists;  // a file is already there, and --force is not given
        int status;
    } cases[] = {
        {"the monitor stops answering", {"reads-stop-after=50"}, false, 4},
        {"the file is there", {}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = StartSim(c.faults, std::string("calculator-") + c.name[4]);
        const fs::path backup = home_ / "backup.bin";
        fs::remove(backup);
        if (c.backupExists) {
            std::ofstream(backup) << "older backup";
        }
        const Ended flash = RunCli(
            {"flash", "--port", port, "--backup", backup.string(), (home_ / "new.bin").string()});
        EXPECT_EQ(flash.status, c.status) << flash.err;
        EXPECT_EQ(fs::exists(backup), c.backupExists);
        const json report = Report(std::string("calculator-") + c.name[4]);
        sims_.clear();
        ExpectOnlyRead(report);
        EXPECT_EQ(ReadText(dir_ / (std::string("calculator-") + c.name[4] + "-flash.bin")),
                  Bytes(old_));
    }
}

TEST_F(CliRead, TheReadingProgramStreamsTheFlashAndVerifiesByPageSums) {
    const fs::path file = home_ / "flash copy.bin";
    const Ended read = RunCli({"read", "--port", StartSim({}, "reading"), file.string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(ReadText(file) == Bytes(old_)) << "not the old image";
    EXPECT_NE(read.out.find("the calculator restarts"), std::string::npos) << read.out;
    EXPECT_EQ(read.err.find("word by word"), std::string::npos) << read.err;
    const json reading = Report("reading");
    ExpectReadByTheProgram(reading);
    EXPECT_EQ(reading["reader"]["frames"], 512);
    EXPECT_EQ(reading["reader"]["commands"]["F"], 1);
    EXPECT_EQ(reading["reader"]["commands"]["P"], 0);
    sims_.clear();

    struct Case {
        const char* image;
        int status;
        const char* said;
    } cases[] = {
        {"old.bin", 0, "the flash holds "},
        {"new.bin", 8, "1 page differs: page 7 of 512\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string name = std::string("verify-") + c.image;
        const auto started = Clock::now();
        const Ended verify =
            RunCli({"verify", (home_ / c.image).string(), "--port", StartSim({}, name)});
        EXPECT_LT(Clock::now() - started, 20s);
        EXPECT_EQ(verify.status, c.status) << verify.err;
        EXPECT_NE((verify.out + verify.err).find(c.said), std::string::npos)
            << verify.out << verify.err;
        const json report = Report(name);
        sims_.clear();
        ExpectReadByTheProgram(report);
        EXPECT_EQ(report["reader"]["sums"], 1) << "the sums alone, not the flash";
        EXPECT_EQ(report["reader"]["frames"], 0);
    }
}

TEST_F(CliRead, VerifyOfAClassroomCountsTheCalculatorsThatHoldTheImage) {
    // Two hold old.bin; the third's flash is new.bin; the fourth never answers.
    Write("third.bin", new_);
    const std::string one = StartSim({}, "one");
    const std::string two = StartSim({}, "two");
    const std::string three = StartSim({}, "three", {}, "third.bin");
    const std::string four = StartSim({"silent"}, "four");
    const auto started = Clock::now();
    const Ended verify = RunCli({"verify", "--port", one, "--port", two, "--port", three, "--port",
                                 four, (home_ / "old.bin").string()});
    EXPECT_LT(Clock::now() - started, 30s);
    EXPECT_EQ(verify.status, 7) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("2 of 4 calculators hold " + (home_ / "old.bin").string() + "\n"),
              std::string::npos)
        << verify.out;
    EXPECT_NE((verify.out + verify.err).find("page 7 of 512"), std::string::npos)
        << verify.out << verify.err;
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        ExpectReadByTheProgram(Report(name));
    }
}

TEST_F(CliRead, TheReadingProgramsFaultsEndAsAPersonNeedsThem) {
    struct Case {
        const char* name;
        std::string fault;
        int status;
        bool file;            // the file is there, equal to the flash
        const char* said;     // in the error output
        int pagesAskedAgain;  // -1: not asked
    } cases[] = {
        {"hurt", "corrupt-read-page=300", 0, true, "", 1},
        {"silent", "program-never-starts", 0, true,
         "the reading program did not answer: reading word by word", -1},
        {"pulled", "read-hangup-after-page=200", 3, false, "): check the cable", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home_ / (std::string("flash ") + c.name + ".bin");
        const Ended read = RunCli({"read", "--port", StartSim({c.fault}, c.name), file.string()});
        EXPECT_EQ(read.status, c.status) << read.err;
        EXPECT_EQ(fs::exists(file), c.file);
        if (c.file) {
            EXPECT_TRUE(ReadText(file) == Bytes(old_)) << "not the old image";
        }
        const std::string said = c.said;
        if (!said.empty()) {
            EXPECT_NE(read.err.find(said), std::string::npos) << read.err;
            EXPECT_EQ(read.err.find(said, read.err.find(said) + 1), std::string::npos)
                << "said more than once: " << read.err;
        }
        const json report = Report(c.name);
        sims_.clear();
        EXPECT_EQ(report["page_commands"]["count"], 0);
        EXPECT_EQ(report["deviations"], json::array()) << report["deviations"];
        if (c.pagesAskedAgain >= 0) {
            EXPECT_EQ(report["reader"]["pages_again"], json::parse(R"([{"page":300,"times":1}])"));
        }
    }
}

TEST_F(CliRead, CtrlCDuringTheStreamLeavesNoFileAndTheCalculatorRestarts) {
    // Paced as a serial line is, so that the stream is still running when Ctrl-C comes.
    const std::string port = StartSim({}, "calculator", {"--baud", "115200"});
    const fs::path file = home_ / "backup.bin";
    ChildProcess cli = StartCli({"read", "--json", "--port", port, file.string()});
    JsonOutput output(cli);
    for (json object = output.Next(); !object.is_null(); object = output.Next()) {
        if (object["event"] == "page" && object["page"] >= 460) {
            break;
        }
    }
    const auto pressed = Clock::now();
    ::kill(cli.Pid(), SIGINT);
    const auto end = cli.Wait(Clock::now() + 10s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 130) << ReadText(dir_ / "cli.err");
    EXPECT_LT(end->at - pressed, 2s);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 2);

    // The program ends at the next command's wake-up, if it has not heard the end already, and
    // resets the calculator: its monitor answers on the same port again.
    Ended probe{};
    for (int attempt = 0; attempt < 5; ++attempt) {
        probe = RunCli({"probe", "--port", port});
        if (probe.status == 0) {
            break;
        }
    }
    EXPECT_EQ(probe.status, 0) << probe.err;
    const json report = Report();
    EXPECT_EQ(report["resets"], 1);
    EXPECT_EQ(report["reset"], "0xA500000D");
    EXPECT_EQ(report["page_commands"]["count"], 0);
}

// Where the flash is to go is settled before the port is opened: a place that cannot take it
// is refused with the destination's status, and the calculator hears nothing at all. The same
// for read and for flash --backup.
TEST_F(CliRead, ADestinationThatCannotTakeTheFlashIsRefusedBeforeTheDeviceHearsAnything) {
    const fs::path readOnly = home_ / "read only";
    fs::create_directory(readOnly);
    user_.Give(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(home_ / "kept.bin") << "kept";
    user_.Give(home_ / "kept.bin");
    fs::create_symlink(home_ / "gone" / "x.bin", home_ / "dangling.bin");
    const std::vector<std::string> fullDisk = {"/usr/bin/prlimit", "--fsize=65536", "--"};
    struct Case {
        const char* name;
        fs::path file;
        bool force;
        std::vector<std::string> limits;
        std::string says;
    } cases[] = {
        {"a read-only folder",
         readOnly / "flash.bin",
         false,
         {},
         "error: cannot write " + (readOnly / "flash.bin").string() + ": "},
        {"a full file system", home_ / "flash.bin", false, fullDisk, "no room for 131,072 bytes"},
        {"a link that leads nowhere",
         home_ / "dangling.bin",
         true,
         {},
         "dangling.bin is a link to " + (home_ / "gone" / "x.bin").string() +
             ", which is not there"},
        {"a file there, without --force",
         home_ / "kept.bin",
         false,
         {},
         "kept.bin exists: name another file, or add --force to replace it"},
        {"a missing folder",
         home_ / "gone" / "flash.bin",
         false,
         {},
         "error: there is no folder " + (home_ / "gone").string()},
        {"a folder", home_, true, {}, "is a folder: name the file to write"},
    };
    const std::size_t entries = static_cast<std::size_t>(
        std::distance(fs::directory_iterator(home_), fs::directory_iterator()));
    int run = 0;
    for (const Case& c : cases) {
        for (const bool backup : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (backup ? ", flash --backup" : ", read"));
            const std::string name = "calculator-" + std::to_string(++run);
            const std::string port = StartSim({}, name);
            std::vector<std::string> args =
                backup
                    ? std::vector<std::string>{"flash",  "--backup", c.file.string(),
                                               "--port", port,       (home_ / "new.bin").string()}
                    : std::vector<std::string>{"read", c.file.string(), "--port", port};
            if (c.force) {
                args.push_back("--force");
            }
            const Ended ended = RunCli(args, c.limits);
            EXPECT_EQ(ended.status, 2) << ended.err;
            EXPECT_NE(ended.err.find(c.says), std::string::npos) << ended.err;
            ExpectNothingSent(Report(name));
            sims_.clear();
            EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()),
                      static_cast<std::ptrdiff_t>(entries))
                << "nothing made beside it";
            EXPECT_TRUE(fs::is_empty(readOnly));
            EXPECT_EQ(ReadText(home_ / "kept.bin"), "kept");
        }
    }
    // With --force the file there is replaced, whole; a name of any letters is taken as named.
    const Ended forced = RunCli({"read", "--force", "--quiet", "--port", StartSim({}, "last"),
                                 (home_ / "kept.bin").string()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(ReadText(home_ / "kept.bin") == Bytes(old_));
    const fs::path named = home_ / "Zoë's \"first\" flash.bin";
    const Ended read = RunCli({"read", "--json", named.string(), "--port", StartSim({}, "named")});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(ReadText(named) == Bytes(old_));
    EXPECT_NE(read.out.find("\"file\":" + json(named.string()).dump()), std::string::npos)
        << read.out;
}

// Every command checks in the same order, before a port is opened: its arguments, then the
// image, then where the flash goes, then the ports. The first refusal is the one said.
TEST_F(CliRead, TheArgumentsThenTheImageThenTheDestinationThenThePortsAreChecked) {
    std::ofstream(home_ / "kept.bin") << "kept";
    const std::string missing = (home_ / "missing.bin").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;  // $PORT and $OTHER: two calculators
        int status;
        std::string says;
        std::string notSaid;
    } cases[] = {
        {"read on two ports",
         {"read", "--port", "$PORT", "--port", "$OTHER", (home_ / "flash.bin").string()},
         1,
         "error: read takes the flash of one calculator: name one port with --port",
         ""},
        {"verify on two ports, with --trace",
         {"verify", (home_ / "old.bin").string(), "--trace", "--port", "$PORT", "--port", "$OTHER"},
         1,
         "error: --trace shows the bytes of one port",
         ""},
        {"--force without --backup",
         {"flash", "--force", "--port", "$PORT", (home_ / "new.bin").string()},
         1,
         "error: --force lets --backup replace its FILE",
         ""},
        {"--backup on every port, of an image that is missing",
         {"flash", "--all", "--backup", (home_ / "flash.bin").string(), missing},
         1,
         "error: --backup keeps the flash of one calculator",
         "no such file"},
        {"a missing image, with no port to choose",
         {"flash", missing},
         2,
         missing + ": no such file",
         "no USB serial adapter"},
        {"a missing image and a backup that is there",
         {"flash", "--backup", (home_ / "kept.bin").string(), "--port", "$PORT", missing},
         2,
         missing + ": no such file",
         "exists"},
        {"a backup that is there, on a port that is not",
         {"flash", "--backup", (home_ / "kept.bin").string(), "--port",
          (dir_ / "no such port").string(), (home_ / "new.bin").string()},
         2,
         "kept.bin exists",
         "does not exist"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string one = "one-" + std::to_string(++run), two = "two-" + std::to_string(run);
        const std::string port = StartSim({}, one), other = StartSim({}, two);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(arg == "$PORT" ? port : arg == "$OTHER" ? other : arg);
        }
        const Ended ended = RunCli(args);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        EXPECT_NE(ended.err.find(c.says), std::string::npos) << ended.err;
        if (!c.notSaid.empty()) {
            EXPECT_EQ(ended.err.find(c.notSaid), std::string::npos) << ended.err;
        }
        Report(one);
        ExpectNothingSent(json::parse(ReadText(dir_ / (one + "-report.json"))));
        ExpectNothingSent(json::parse(ReadText(dir_ / (two + "-report.json"))));
        sims_.clear();
    }
    EXPECT_EQ(ReadText(home_ / "kept.bin"), "kept");
}

// On a terminal every job ends its progress bar's line before its result: the result starts a
// line of its own, as people read it.
TEST_F(CliRead, OnATerminalTheResultFollowsTheBarOnALineOfItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the port last
        std::string result;
    } cases[] = {
        {"read", {"read", (home_ / "flash.bin").string(), "--port"}, "read 512 pages"},
        {"verify", {"verify", (home_ / "old.bin").string(), "--port"}, "the flash holds"},
        {"flash", {"flash", (home_ / "new.bin").string(), "--port"}, "sent in"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "terminal-" + std::to_string(++run);
        // script(1) gives lumetra-cli a terminal for its standard output and error.
        std::string line = "'" + std::string(LUMETRA_CLI_PATH) + "'";
        for (const std::string& arg : c.args) {
            line += " '" + arg + "'";
        }
        line += " '" + StartSim({}, name) + "'";
        ChildProcess cli(user_.Command({"/usr/bin/script", "-qefc", line, "/dev/null"}),
                         {.out = "", .err = dir_ / "cli.err"});
        const std::string shown = cli.ReadRest(ChildProcess::Stream::Out, Clock::now() + 60s);
        const auto end = cli.Wait(Clock::now() + 10s);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->status, 0) << shown;
        const auto at = shown.find(c.result);
        ASSERT_NE(at, std::string::npos) << shown;
        ASSERT_GT(at, 0u);
        EXPECT_EQ(shown[at - 1], '\n')
            << "glued to the bar: " << shown.substr(at > 80 ? at - 80 : 0, 100);
        EXPECT_NE(shown.find("512/512"), std::string::npos) << "the bar was drawn: " << shown;
        Report(name);
        sims_.clear();
    }
    fs::remove(home_ / "flash.bin");
}

}  // namespace
