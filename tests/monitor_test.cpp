/*
 * Runs ConnectMonitor, PrepareDevice and the command builders against a ScriptedLink, which hands
 * out queued replies and records the writes and reads made on it. A test queues bytes and silences
 * first, calls the function once, then compares the record with what is expected. The handshake
 * tests pin down one-byte reads, three attempts at most and 1,000 bytes per attempt, while
 * PrepareDevice is held to an exact command list. Table cases build a new link each, so no record
 * carries over from one case to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/monitor.h"
#include "support/scripted_link.h"

using namespace lumetra;
using lumetra::test::ScriptedLink;

namespace {

const std::string Wake("\x80\x80#", 3);
// A marker compared by value in the loop below, where it becomes link.Silence(); it does not go
// out as reply bytes.
const std::string Silence = "<silence>";

// Counts the handshake attempts in what was written, and checks that each one is the wake
// bytes in one write followed by "N#" in another.
int Attempts(const std::vector<std::string>& writes) {
    // EXPECT is used because ASSERT cannot return from a function with a result. The loop
    // therefore has to survive an odd count, and its bound of i + 1 leaves a lone last write
    // unread.
    EXPECT_EQ(writes.size() % 2, 0u);
    for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
        EXPECT_EQ(writes[i], Wake);
        EXPECT_EQ(writes[i + 1], "N#");
    }
    return static_cast<int>(writes.size() / 2);
}

}  // namespace

TEST(ConnectMonitor, FindsLfCrAnywhereInTheReply) {
    // With 999 noise bytes the LF is byte 1,000, so the CR is left for the second attempt, where
    // no LF precedes it. In LF LF CR the second LF is dropped as the non-CR after the first, which
    // leaves the CR without a partner.
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        bool connects;
        int attempts;
    } cases[] = {
        {"LF CR", {"\n\r"}, true, 1},
        {"prompt and echo first", {"N#\r\n>\x80\n\r"}, true, 1},
        {"non-CR after LF is dropped, search goes on", {"\nx\n\r"}, true, 1},
        {"LF LF CR then silence fails that attempt", {"\n\n\r", Silence, "\n\r"}, true, 2},
        {"CR LF is not the pair", {"\r\n", Silence, Silence}, false, 3},
        {"silence", {}, false, 3},
        {"998 noise bytes then LF CR: 1,000 bytes in all",
         {std::string(998, 'x') + "\n\r"},
         true,
         1},
        {"999 noise bytes then LF CR: the attempt gives up at 1,000",
         {std::string(999, 'x') + "\n\r", Silence, Silence},
         false,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        for (const std::string& reply : c.replies) {
            if (reply == Silence) {
                link.Silence();
            } else {
                link.Reply(reply);
            }
        }
        EXPECT_EQ(ConnectMonitor(link), c.connects);
        EXPECT_EQ(Attempts(link.writes), c.attempts);
        for (const auto& read : link.reads) {
            EXPECT_EQ(read.count, 1);
            EXPECT_EQ(read.timeout, 1024);
        }
    }
}

TEST(ConnectMonitor, EndlessChatterCostsThreeAttemptsOfAThousandBytes) {
    ScriptedLink link;
    link.Reply('x', 5000);
    EXPECT_FALSE(ConnectMonitor(link));
    EXPECT_EQ(Attempts(link.writes), 3);
    // Three attempts take 1,000 bytes each, so 5,000 - 3,000 remain.
    EXPECT_EQ(link.Unread(), 2000u);
}

TEST(ConnectMonitor, ClosedLinkFailsAtOnce) {
    ScriptedLink link;
    link.Close();
    // A valid answer is queued, so the failure can only come from the closed link.
    link.Reply("\n\r");
    EXPECT_FALSE(ConnectMonitor(link));
    EXPECT_TRUE(link.writes.empty());
}

TEST(ConnectMonitor, EachAttemptIsAnnouncedAndMayBeTheLast) {
    for (const int stopAt : {1, 2, 4}) {
        SCOPED_TRACE(stopAt);
        ScriptedLink link;
        std::vector<int> heard;
        EXPECT_FALSE(ConnectMonitor(link, [&](int attempt) {
            heard.push_back(attempt);
            return attempt < stopAt;
        }));
        // The callback runs before the attempt it announces, so a refusal at 2 means two calls but
        // one attempt. With 4 it does not refuse, and the limit of three applies to both counts.
        const int made = std::min(stopAt - 1, 3);
        EXPECT_EQ(Attempts(link.writes), made);
        EXPECT_EQ(heard.size(), static_cast<std::size_t>(std::min(stopAt, 3)));
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i], static_cast<int>(i) + 1);
        }
    }
}

TEST(PrepareDevice, WritesTheRegistersInOrderAndReadsOneWord) {
    const std::vector<std::string> expected = {
        "WFFFFFF64,5A00010B#", "WFFFFFF60,00000100#", "WFFFFF124,FFFFFFFF#", "WFFFFF080,00000000#",
        "WFFFFF128,00000004#", "wFFFFF84C,4#",        "WFFFFF844,00010000#",
    };
    // The full reply starts with a zero byte, hence its explicit length: built from the bare
    // literal it would be empty.
    struct Case {
        const char* name;
        std::string reply;
        bool prepared;
        std::size_t commands;
    } cases[] = {
        {"4 bytes, any values", std::string("\x00\xFF\n\r", 4), true, 7},
        {"3 of 4 bytes", "abc", false, 6},
        {"nothing", "", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.Reply(c.reply);
        link.Silence();
        EXPECT_EQ(PrepareDevice(link), c.prepared);
        // The read command is the sixth, so a short answer leaves six commands written and holds
        // back the seventh.
        EXPECT_EQ(link.writes,
                  std::vector<std::string>(expected.begin(), expected.begin() + c.commands));
        ASSERT_EQ(link.reads.size(), 1u);
        EXPECT_EQ(link.reads[0].count, 4);
        EXPECT_EQ(link.reads[0].timeout, 1024);
    }
}

// Addresses and values are padded, 0x180 to 00000180, but the byte count 4 stays a single digit.
TEST(MonitorCommands, EightUpperCaseHexDigitsAndNoLineEnd) {
    EXPECT_EQ(ReceiveFileCommand(0x00200B40, 0x180), "S00200B40,00000180#");
    EXPECT_EQ(GoCommand(0x00200B40), "G00200B40#");
    EXPECT_EQ(WriteWordCommand(0xabcdef01, 0), "WABCDEF01,00000000#");
    EXPECT_EQ(ReadWordCommand(0x0000000F), "w0000000F,4#");
}
