// What a failure means, as each front end is told it: the command line's one sentence of what
// happened, the status, and the advice that each front end may give.
#include "diagnosis/diagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diagnosis/exit_status.h"
#include "diagnosis/flash_facts.h"
#include "diagnosis/port_hint.h"

namespace lumetra {
namespace {

DownloadResult Lost(DownloadOutcome outcome) {
    DownloadResult result(outcome);
    result.PortLost = true;
    return result;
}

DownloadResult Upload(XModemEnd end, std::uint32_t block) {
    DownloadResult result(DownloadOutcome::UploadFailed);
    result.Upload = XModemResult{end, block};
    return result;
}

DownloadResult Stream(StreamEnd end, std::int32_t taken, bool lost = false) {
    DownloadResult result(lost ? Lost(DownloadOutcome::StreamFailed)
                               : DownloadResult(DownloadOutcome::StreamFailed));
    result.Stream = StreamResult{end, taken};
    return result;
}

DownloadResult Backup(ReadEnd end, bool lost = false) {
    DownloadResult result(DownloadOutcome::BackupFailed);
    result.Backup = ReadResult{end, "", 0x00100400, lost};
    return result;
}

DownloadResult Stopped(bool loaderStarted) {
    DownloadResult result(DownloadOutcome::Interrupted);
    if (loaderStarted) {
        result.Stream = StreamResult{StreamEnd::Stopped, 40};
    }
    return result;
}

// Every way a download ends, with the sentence the command line heads its error with.
TEST(Diagnose, EveryEndHasItsOwnSentenceAndStatus) {
    struct Case {
        const char* name;
        DownloadResult result;
        int status;
        std::string headline;  // without "error: "; empty: no error line at all
        bool emulatorPipe = false, pipeServed = false;
    } cases[] = {
        {"sent", DownloadOutcome::Done, 0, ""},
        {"no image file", DownloadOutcome::FileMissing, 2, "cannot use missing.bin as the image"},
        {"the image's size", DownloadOutcome::ImageSize, 2,
         "the image missing.bin is not the size the loader takes"},
        {"a port that does not open", DownloadOutcome::PortUnavailable, 3,
         "cannot open /dev/ttyUSB9: there is no such device"},
        {"a silent monitor", DownloadOutcome::MonitorSilent, 4,
         "the boot monitor on ttyUSB9 does not answer"},
        {"a cable pulled in the handshake", Lost(DownloadOutcome::MonitorSilent), 3,
         "ttyUSB9 went away during the handshake"},
        {"an emulator that serves another host", Lost(DownloadOutcome::MonitorSilent), 3,
         "the emulator behind ttyUSB9 serves another program", true, true},
        {"an emulator that closed", Lost(DownloadOutcome::MonitorSilent), 3,
         "the emulator closed ttyUSB9 during the handshake", true, false},
        {"no register read", DownloadOutcome::PrepareFailed, 4,
         "the boot monitor on ttyUSB9 did not answer the register read"},
        {"a cable pulled in the register read", Lost(DownloadOutcome::PrepareFailed), 3,
         "ttyUSB9 went away during the register read"},
        {"no receiver for the loader", Upload(XModemEnd::NoStart, 0), 5,
         "the loader upload failed: the boot monitor did not start receiving it"},
        {"a block refused", Upload(XModemEnd::Refused, 3), 5,
         "the loader upload failed: the calculator refused block 3 ten times"},
        {"a block unanswered", Upload(XModemEnd::NoAnswer, 2), 5,
         "the loader upload failed: no answer from the calculator to block 2"},
        {"the end unanswered", Upload(XModemEnd::NoFinalAck, 0), 5,
         "the loader upload failed: the calculator did not acknowledge its end"},
        {"a cable pulled in the upload", Lost(DownloadOutcome::UploadFailed), 3,
         "ttyUSB9 went away during the loader upload"},
        {"a loader that never started", Stream(StreamEnd::NoStart, 0), 6,
         "the flash loader did not start on ttyUSB9"},
        {"a page refused", Stream(StreamEnd::Refused, 7), 6,
         "the calculator refused page 8 of 512 ten times"},
        {"a page unanswered", Stream(StreamEnd::NoAnswer, 101), 6,
         "no answer from the calculator to page 102 of 512"},
        {"a cable pulled in the stream", Stream(StreamEnd::NoAnswer, 101, true), 6,
         "ttyUSB9 went away at page 102 of 512"},
        {"a backup not kept", Backup(ReadEnd::Read), 2, "the backup could not be kept"},
        {"a backup whose word did not come", Backup(ReadEnd::WordLost), 4,
         "the boot monitor on ttyUSB9 stopped answering at 0x00100400"},
        {"a backup whose port went", Backup(ReadEnd::WordLost, true), 3,
         "ttyUSB9 went away while the flash was read (at 0x00100400)"},
        {"a backup's silent monitor", Backup(ReadEnd::MonitorSilent), 4,
         "the boot monitor on ttyUSB9 does not answer"},
        {"stopped before the loader", Stopped(false), 130, ""},
        {"stopped in the stream", Stopped(true), 130, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlashFacts facts{"ttyUSB9", "missing.bin", {ENOENT, {}}, 130};
        facts.EmulatorPipe = c.emulatorPipe;
        facts.PipeServed = c.pipeServed;
        const Diagnosis diagnosis = Diagnose(c.result, facts);
        EXPECT_EQ(diagnosis.Status, c.status);
        EXPECT_EQ(diagnosis.Headline, c.headline);
        // The lines under it say what to do; only a download that was sent has none.
        EXPECT_EQ(diagnosis.Lines.empty(), c.status == 0);
    }
}

// A read of the flash ends as a backup's read does.
TEST(DiagnoseRead, EveryEndOfAReadHasItsSentence) {
    struct Case {
        const char* name;
        ReadResult result;
        int status;
        std::string headline;
    } cases[] = {
        {"a silent monitor",
         {ReadEnd::MonitorSilent, "", 0},
         4,
         "the boot monitor on QZ07 does not answer"},
        {"a word that did not come",
         {ReadEnd::WordLost, "", 0x0011FFFC},
         4,
         "the boot monitor on QZ07 stopped answering at 0x0011FFFC"},
        {"the port gone",
         {ReadEnd::WordLost, "", 0x00100000, true},
         3,
         "QZ07 went away while the flash was read (at 0x00100000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Diagnosis diagnosis = DiagnoseRead(c.result, {"QZ07", ""});
        EXPECT_EQ(diagnosis.Status, c.status);
        EXPECT_EQ(diagnosis.Headline, c.headline);
    }
}

// Advice per front end: the command line is told to run lumetra-cli, the window what it has
// (its "Connect to" box, refreshed every second), the page its advice alone beside its own
// checklist. Each case names the one line that differs, as each front end says it.
TEST(Diagnose, EachFrontEndIsAdvisedWithWhatItHas) {
    const auto said = [](FrontEnd speaker, const DownloadResult& result, int error) {
        FlashFacts facts = GatherFacts(speaker, result, "ttyUSB9", "os.bin", {error, {}});
        facts.EmulatorPipe = result.PortLost;  // a lost pipe whose emulator closed it
        return Diagnose(result, facts).Lines;
    };
    const struct {
        const char* name;
        DownloadResult result;
        int error;
        std::string commandLine, window, page;  // page "": the line is not said there
    } cases[] = {
        {"a silent monitor", DownloadOutcome::MonitorSilent, 0,
         "  is ttyUSB9 the calculator's port? 'lumetra-cli ports' lists them",
         "  is ttyUSB9 the calculator's port? the 'Connect to' box lists them", ""},
        {"a missing port", DownloadOutcome::PortUnavailable, ENOENT,
         "ttyUSB9 does not exist: check the cable, or run 'lumetra-cli ports'",
         "ttyUSB9 does not exist: check the cable; the 'Connect to' box lists the ports again "
         "every second",
         "ttyUSB9 does not exist: check the cable"},
        {"an emulator that closed", Lost(DownloadOutcome::MonitorSilent), 0,
         "the emulator closed ttyUSB9 during the handshake: start it again, or run "
         "'lumetra-cli ports'",
         "the emulator closed ttyUSB9 during the handshake: start it again; the 'Connect to' "
         "box lists the ports again every second",
         "the emulator closed ttyUSB9 during the handshake: start it again"},
        {"a word that did not come", Backup(ReadEnd::WordLost), 0,
         "check the cable and run 'lumetra-cli probe'", "check the cable and try again", ""},
    };
    const auto holds = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> commandLine = said(FrontEnd::CommandLine, c.result, c.error);
        const std::vector<std::string> window = said(FrontEnd::Window, c.result, c.error);
        const std::vector<std::string> page = said(FrontEnd::Page, c.result, c.error);
        EXPECT_TRUE(holds(commandLine, c.commandLine)) << testing::PrintToString(commandLine);
        EXPECT_TRUE(holds(window, c.window)) << testing::PrintToString(window);
        // Only the line that names what to use differs.
        EXPECT_EQ(window.size(), commandLine.size());
        EXPECT_EQ(page.size() + (c.page.empty() ? 1 : 0), commandLine.size());
        if (!c.page.empty()) {
            EXPECT_TRUE(holds(page, c.page)) << testing::PrintToString(page);
        }
        for (const auto* lines : {&window, &page}) {
            for (const std::string& line : *lines) {
                EXPECT_EQ(line.find("lumetra-cli"), std::string::npos) << line;
            }
        }
        for (const std::string& line : page) {
            EXPECT_EQ(line.find("Connect to"), std::string::npos) << line;
        }
    }
}

// The box is named as the window labels it, in the reader's language; the command line keeps
// its own advice in that language too.
TEST(Diagnose, TheWindowNamesItsBoxOfPortsByItsLabelInTheReadersLanguage) {
    const std::vector<std::string> codes = Language::Codes();
    for (const std::string& code : codes) {
        SCOPED_TRACE(code);
        UseLanguage(Language::Best({code}));
        const DownloadResult missing(DownloadOutcome::PortUnavailable);
        const Diagnosis window =
            Diagnose(missing, GatherFacts(FrontEnd::Window, missing, "ttyUSB9", "", {ENOENT, {}}));
        const Diagnosis commandLine = Diagnose(
            missing, GatherFacts(FrontEnd::CommandLine, missing, "ttyUSB9", "", {ENOENT, {}}));
        const std::string label = Tr("Connect to");
        UseLanguage(Language());
        ASSERT_EQ(window.Lines.size(), 1u);
        EXPECT_NE(window.Lines[0].find(label), std::string::npos) << window.Lines[0];
        EXPECT_EQ(window.Lines[0].find("lumetra-cli"), std::string::npos) << window.Lines[0];
        EXPECT_NE(commandLine.Lines[0].find("lumetra-cli ports"), std::string::npos)
            << commandLine.Lines[0];
        // Kept in English for the records.
        EXPECT_EQ(window.English[0],
                  "ttyUSB9 does not exist: check the cable; the 'Connect to' box lists the ports "
                  "again every second");
    }
}

// The page lists what to check itself: under a read that stopped it says what happened, and no
// advice of another front end's.
TEST(DiagnoseRead, ThePageIsToldWhatHappenedAndLeftItsOwnChecklist) {
    const ReadResult lost{ReadEnd::WordLost, "", 0x00100FA0};
    EXPECT_EQ(
        DiagnoseRead(
            lost, GatherFacts(FrontEnd::Page, DownloadOutcome::MonitorSilent, "the calculator", ""))
            .Lines,
        (std::vector<std::string>{"the boot monitor stopped answering: no word from "
                                  "0x00100FA0 in 4 reads, the monitor woken again before each",
                                  "nothing was written to the calculator"}));
}

// What the facts are gathered from: the port's kind, whether ModemManager is asked at all.
TEST(GatherFacts, TellsAPipeFromASerialPortForEveryFrontEnd) {
    for (const FrontEnd speaker : {FrontEnd::CommandLine, FrontEnd::Window, FrontEnd::Page}) {
        const FlashFacts pipe = GatherFacts(speaker, DownloadOutcome::MonitorSilent, "QZ07", "");
        EXPECT_EQ(pipe.Speaker, speaker);
        EXPECT_TRUE(pipe.EmulatorPipe);
        // A pipe that was not lost is not asked about its emulator.
        EXPECT_FALSE(pipe.PipeServed);
        const FlashFacts serial =
            GatherFacts(speaker, Stream(StreamEnd::NoAnswer, 3), "ttyUSB9", "os.bin", {}, 143);
        EXPECT_FALSE(serial.EmulatorPipe);
        EXPECT_EQ(serial.InterruptedStatus, 143);
        EXPECT_EQ(serial.ImagePath, "os.bin");
    }
}

TEST(DifferingPagesLine, AnErasedFlashIsSaidToBeErased) {
    const std::string erased(131072, '\xFF');
    std::vector<std::int32_t> all(512);
    for (std::int32_t page = 0; page < 512; ++page) {
        all[static_cast<std::size_t>(page)] = page;
    }
    EXPECT_EQ(DifferingPagesLine(all, erased),
              "the flash is erased (every byte 0xFF): it holds no image");
    std::string almost = erased;
    almost[300] = '\0';
    EXPECT_EQ(DifferingPagesLine(all, almost).rfind("512 pages differ: page 1 of 512, ", 0), 0u);
    EXPECT_EQ(DifferingPagesLine({6}, almost), "1 page differs: page 7 of 512");
}

TEST(PortOpenHeadline, SaysWhyThePortDidNotOpen) {
    const struct {
        std::string port;
        int error;
        const char* said;
    } cases[] = {
        {"ttyUSB0", EACCES, "cannot open /dev/ttyUSB0: permission denied"},
        {"ttyUSB0", EBUSY, "cannot open /dev/ttyUSB0: another program holds it"},
        {"/dev/ttyACM1", ENOENT, "cannot open /dev/ttyACM1: there is no such device"},
        {"QZ07", ENOENT, "cannot open the emulator pipe QZ07: no emulator offers it"},
        {"QZ07", ECONNREFUSED,
         "cannot open the emulator pipe QZ07: its emulator no longer serves it"},
        {"ttyUSB0", ENOTTY, "cannot open /dev/ttyUSB0: it is not a serial port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortOpenHeadline(c.port, {c.error, {}}), c.said);
    }
}

}  // namespace
}  // namespace lumetra
