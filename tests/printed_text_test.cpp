// Text that came from a device or a person, through every printer that shows it: the JSON of
// --json and the log, the terminal, and each command printed for a person to paste, which the
// shell must give back word for word.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/output/bar_sink.h"
#include "cli/output/port_listing.h"
#include "diagnosis/permission_hint.h"
#include "diagnosis/port_hint.h"
#include "support/child_process.h"
#include "utils/json_text.h"
#include "utils/shell_quote.h"
#include "utils/terminal_text.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

// The words that sh makes of `line` (the variables of `environment` set first).
std::vector<std::string> ShellWords(const std::string& line, const std::string& environment = "") {
    ChildProcess shell(
        {"/bin/sh", "-c", environment + "set -- " + line + "; printf '%s\\000' \"$@\""});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string out = shell.ReadRest(ChildProcess::Stream::Out, deadline);
    const auto end = shell.Wait(deadline);
    EXPECT_TRUE(end && end->status == 0) << line;
    std::vector<std::string> words;
    for (std::size_t start = 0, stop; (stop = out.find('\0', start)) != out.npos;
         start = stop + 1) {
        words.push_back(out.substr(start, stop - start));
    }
    return words;
}

// What a terminal would obey: C0 controls, DEL, the C1 controls in UTF-8, and any byte outside
// well-formed UTF-8 (which nlohmann's parser finds for us).
bool TerminalSafe(const std::string& shown) {
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const auto c = static_cast<unsigned char>(shown[at]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        if (c == 0xC2 && at + 1 < shown.size() &&
            static_cast<unsigned char>(shown[at + 1]) <= 0x9F) {
            return false;
        }
    }
    return nlohmann::json::accept(JsonQuote(shown)) &&
           nlohmann::json::parse(JsonQuote(shown)).get<std::string>() == shown;
}

const std::string Replacement = "\xEF\xBF\xBD";

struct Text {
    const char* what;
    std::string text;
    std::string inJson;      // the string JSON carries: the text, bad bytes as U+FFFD
    std::string onTerminal;  // what the terminal is given
};

const std::vector<Text> Texts = {
    {"plain", "ttyUSB0", "ttyUSB0", "ttyUSB0"},
    {"letters beyond ASCII", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x94\x8C",
     "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x94\x8C", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x94\x8C"},
    {"a byte that is no UTF-8",
     "QZ\xFF"
     "9",
     "QZ" + Replacement + "9", "QZ\\xff9"},
    {"a sequence cut short", "a\xE2\x80", "a" + Replacement, "a\\xe2\\x80"},
    {"an overlong slash", "\xC0\xAF", Replacement + Replacement, "\\xc0\\xaf"},
    {"a surrogate", "\xED\xA0\x80", Replacement + Replacement + Replacement, "\\xed\\xa0\\x80"},
    {"an ESC sequence", "FTDI\x1b[2J\x1b]0;owned\x07", "FTDI\x1b[2J\x1b]0;owned\x07",
     "FTDI\\x1b[2J\\x1b]0;owned\\x07"},
    {"tab, line end, DEL", "a\tb\nc\x7f", "a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
    {"a C1 control (CSI)",
     "x\xC2\x9B"
     "31m",
     "x\xC2\x9B"
     "31m",
     "x\\xc2\\x9b31m"},
    {"quotes", "it's \"so\"", "it's \"so\"", "it's \"so\""},
    {"a command substitution", "$(touch /tmp/x) `id`", "$(touch /tmp/x) `id`",
     "$(touch /tmp/x) `id`"},
    {"percent and backslash", "100% C:\\dir\\", "100% C:\\dir\\", "100% C:\\dir\\"},
    {"a port behind a link with spaces and a quote", "/tmp/x y/my dev's", "/tmp/x y/my dev's",
     "/tmp/x y/my dev's"},
};

}  // namespace

TEST(PrintedText, JsonIsStrictUtf8AndCarriesTheText) {
    for (const Text& t : Texts) {
        SCOPED_TRACE(t.what);
        const std::string quoted = JsonQuote(t.text);
        ASSERT_TRUE(nlohmann::json::accept(quoted)) << quoted;
        EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), t.inJson);
        // A whole line holds it the same way.
        const std::string line = JsonLine({{"event", "probe"}, {"port", t.text}});
        ASSERT_TRUE(nlohmann::json::accept(line)) << line;
        EXPECT_EQ(nlohmann::json::parse(line)["port"], t.inJson);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST(PrintedText, TheTerminalIsShownEveryTextAndObeysNone) {
    for (const Text& t : Texts) {
        SCOPED_TRACE(t.what);
        const std::string shown = TerminalText(t.text);
        EXPECT_EQ(shown, t.onTerminal);
        EXPECT_TRUE(TerminalSafe(shown));
        // Lines keep their ends, and only those.
        if (t.text.find('\n') == std::string::npos) {
            EXPECT_EQ(TerminalLines(t.text + "\n" + t.text), t.onTerminal + "\n" + t.onTerminal);
        }
    }
}

TEST(PrintedText, TheStepLineShowsThePortAndObeysNone) {
    for (const Text& t : Texts) {
        SCOPED_TRACE(t.what);
        testing::internal::CaptureStderr();
        {
            BarSink bar;
            bar.Step({DownloadPhase::WakingMonitor, 1, "waking the boot monitor on " + t.text, 0});
            bar.FinishProgress(false);
        }
        std::string drawn = testing::internal::GetCapturedStderr();
        // Each drawing starts at the line's start; the finished line ends with its line end.
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back(), '\n');
        drawn.pop_back();
        std::erase(drawn, '\r');
        EXPECT_TRUE(TerminalSafe(drawn)) << drawn;
        EXPECT_NE(drawn.find("waking the boot monitor on " + t.onTerminal), std::string::npos)
            << drawn;
    }
}

TEST(PrintedText, PortsShowsADevicesTextAndObeysNone) {
    for (const Text& t : Texts) {
        SCOPED_TRACE(t.what);
        PortEntry entry(t.text, PortKind::UsbSerial);
        entry.Manufacturer = t.text;
        entry.Product = t.text;
        entry.VendorId = "0403";
        entry.ProductId = "6001";
        entry.SerialNumber = t.text;
        const std::string table = PortTable({entry});
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(table.back(), '\n');
        EXPECT_TRUE(TerminalSafe(table.substr(0, table.size() - 1))) << table;
        EXPECT_NE(table.find(t.onTerminal), std::string::npos) << table;
        const std::string json = PortsJson({entry});
        ASSERT_TRUE(nlohmann::json::accept(json)) << json;
        const auto parsed = nlohmann::json::parse(json);
        EXPECT_EQ(parsed[0]["port"], t.inJson);
        EXPECT_EQ(parsed[0]["manufacturer"], t.inJson);
        EXPECT_EQ(parsed[0]["serial"], t.inJson);
    }
}

TEST(PrintedText, TheShellGetsEachWordBackWhole) {
    for (const Text& t : Texts) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(ShellWords(ShellWord(t.text)), std::vector<std::string>{t.text});
        const std::vector<std::string> words = {"lumetra-cli", "flash", "--port", t.text, t.text};
        EXPECT_EQ(ShellWords(ShellCommand(words)), words);
    }
}

// Each hint that names a command names it so that the shell runs it with the port, the path or
// the group whole: between the hint's own words `from` and `to`.
TEST(PrintedText, EveryCommandAHintPrintsParsesBackToItsWords) {
    const std::string name = "/tmp/x y/my dev's";
    const std::string group = "lab group's $(id)";
    HolderScan unseen;
    unseen.Unseen = 1;
    const NodeAccess groupNode{0, 20, 0660, "root", group};
    const NodeAccess ownNode{1000, 1000, 0200, "me", "me"};
    struct Case {
        const char* what;
        std::string hint, from, to;
        std::vector<std::string> words;
    } cases[] = {
        {"a holder out of sight",
         HoldersAdvice(name, unseen, FrontEnd::CommandLine),
         "(",
         " names it)",
         {"sudo", "lumetra-cli", "doctor", "--port", name}},
        {"a group to join",
         PermissionHint(name, groupNode, 1000, GroupMembership::Outside, FrontEnd::CommandLine),
         "' (",
         "), then",
         {"sudo", "usermod", "-aG", group, "ana"}},
        {"a group given since the login",
         PermissionHint(name, groupNode, 1000, GroupMembership::JoinedSinceLogin,
                        FrontEnd::CommandLine),
         "or run ",
         ")",
         {"newgrp", group}},
        {"one's own node",
         PermissionHint(name, ownNode, 1000, GroupMembership::Outside, FrontEnd::CommandLine),
         "access (",
         ")",
         {"chmod", "u+rw", name}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t from = c.hint.find(c.from);
        const std::size_t to = c.hint.rfind(c.to);
        ASSERT_NE(from, std::string::npos) << c.hint;
        ASSERT_NE(to, std::string::npos) << c.hint;
        ASSERT_LT(from + c.from.size(), to) << c.hint;
        const std::string command = c.hint.substr(from + c.from.size(), to - from - c.from.size());
        EXPECT_EQ(ShellWords(command, "USER=ana; "), c.words) << c.hint;
    }
}
