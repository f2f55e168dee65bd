#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "protocol/flash_read.h"
#include "protocol/flash_reader.h"
#include "protocol/monitor.h"
#include "support/fake_observer.h"
#include "support/scripted_link.h"

using namespace lumetra;
using lumetra::test::FakeObserver;
using lumetra::test::ScriptedLink;

namespace {

const std::string Wake("\x80\x80#", 3);

// Bytes that tell every word from its neighbours, so that a shifted read shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

std::string ReadCommand(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "w%08X,4#", static_cast<unsigned>(address));
    return text;
}

// The monitor answers the handshake (LF CR and a prompt after it), then each word in turn.
void AnswerHandshake(ScriptedLink& link, const std::string& prompt = "\r\n> ") {
    link.Reply("\n\r" + prompt);
    link.Silence(prompt.empty() ? 1 : 2);  // the drain's read with the prompt, then its quiet one
}

// Everything written that is not a read-word command.
std::vector<std::string> OtherWrites(const ScriptedLink& link) {
    std::vector<std::string> others;
    for (const std::string& write : link.writes) {
        if (write.size() != 12 || write[0] != 'w') {
            others.push_back(write);
        }
    }
    return others;
}

// The whole flash through the monitor's read-word, as `lumetra-cli read --words` reads it.
const ReadRequest ByWords{ReadWhat::Flash, true};

}  // namespace

TEST(ReadByWords, ReadsTheWholeFlashOneWordAtATimeAndWritesNothing) {
    const std::string flash = Pattern(FlashSize);
    ScriptedLink link;
    AnswerHandshake(link);
    link.Reply(flash);
    FakeObserver observer;

    const ReadResult result = ReadCalculator(link, observer, ByWords);

    ASSERT_EQ(result.End, ReadEnd::Read);
    EXPECT_EQ(result.Bytes, flash);  // the prompt after LF CR did not shift it
    EXPECT_EQ(result.Retries, 0);
    EXPECT_EQ(OtherWrites(link), (std::vector<std::string>{Wake, "N#"}));
    ASSERT_EQ(link.writes.size(), 2u + FlashSize / 4);
    EXPECT_EQ(link.writes[2], "w00100000,4#");
    EXPECT_EQ(link.writes[3], "w00100004,4#");
    EXPECT_EQ(link.writes.back(), "w0011FFFC,4#");
    // Each word's 4 bytes are awaited before the next command goes out.
    for (std::size_t i = 0; i + 1 < link.reads.size(); ++i) {
        if (link.reads[i].count == 4) {
            EXPECT_EQ(link.reads[i].timeout, 1024);
        }
    }
    EXPECT_EQ(observer.maxima, (std::vector<std::int32_t>{512}));
    ASSERT_EQ(observer.positions.size(), 512u);
    EXPECT_EQ(observer.positions.front(), 0);
    EXPECT_EQ(observer.positions.back(), 511);
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "pump"), 512);
}

TEST(ReadPages, AWordThatComesShortOrLateIsReadAgainAfterTheLineFallsSilent) {
    struct Case {
        const char* name;
        std::string firstAnswer;  // to the second word, before its deadline
        std::string lateBytes;    // what still comes once the deadline has passed
    } cases[] = {
        {"three bytes", "\x11\x22\x33", ""},
        {"nothing in time, then the word late", "", "\x11\x22\x33\x44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string flash = Pattern(256);
        ScriptedLink link;
        link.Silence();  // the monitor answered its handshake before: the line is quiet
        link.Reply(flash.substr(0, 4));
        link.Reply(c.firstAnswer);
        link.Silence();  // the word's deadline
        if (!c.lateBytes.empty()) {
            link.Reply(c.lateBytes);
            link.Silence();
        }
        link.Silence();         // the line has fallen silent
        AnswerHandshake(link);  // woken again, with its prompt
        link.Reply(flash.substr(4));
        FakeObserver observer;

        const ReadResult result = ReadPages(link, observer, FlashAddress, 1);

        ASSERT_EQ(result.End, ReadEnd::Read);
        EXPECT_EQ(result.Bytes, flash);
        EXPECT_EQ(result.Retries, 1);
        ASSERT_GE(link.writes.size(), 5u);
        EXPECT_EQ(link.writes[0], ReadCommand(0x00100000));
        EXPECT_EQ(link.writes[1], ReadCommand(0x00100004));
        EXPECT_EQ(link.writes[2], Wake);
        EXPECT_EQ(link.writes[3], "N#");
        EXPECT_EQ(link.writes[4], ReadCommand(0x00100004));
        EXPECT_EQ(link.Unread(), 0u);
    }
}

TEST(ReadPages, AWordThatNeverComesEndsTheReadNamingItsAddressAfterThreeRetries) {
    ScriptedLink link;
    link.Silence();                   // the line is quiet after the handshake before
    link.Reply(std::string(8, 'x'));  // words 0 and 1
    for (int retry = 0; retry < WordRetries; ++retry) {
        link.Silence(2);  // the word's deadline, then the quiet line
        AnswerHandshake(link, "");
    }
    FakeObserver observer;

    const ReadResult result = ReadPages(link, observer, 0x00100100, 1);

    EXPECT_EQ(result.End, ReadEnd::WordLost);
    EXPECT_EQ(result.Address, 0x00100108u);
    EXPECT_EQ(result.Retries, 3);
    EXPECT_FALSE(result.PortLost);
    EXPECT_EQ(std::count(link.writes.begin(), link.writes.end(), ReadCommand(0x00100108)), 4);
    EXPECT_EQ(std::count(link.writes.begin(), link.writes.end(), Wake), 3);
    EXPECT_EQ(link.writes.back(), ReadCommand(0x00100108));
}

TEST(ReadByWords, ASilentMonitorIsNamedAsSuchAfterThreeAttempts) {
    ScriptedLink link;
    FakeObserver observer;

    const ReadResult result = ReadCalculator(link, observer, ByWords);

    EXPECT_EQ(result.End, ReadEnd::MonitorSilent);
    EXPECT_EQ(OtherWrites(link), (std::vector<std::string>{Wake, "N#", Wake, "N#", Wake, "N#"}));
    EXPECT_EQ(observer.phases.size(), 3u);
}

TEST(ReadByWords, AStopEndsTheReadBeforeTheNextWord) {
    struct Case {
        const char* name;
        int answeredQuestions;  // stop questions answered "go on" before the stop
        std::size_t writes;
    } cases[] = {
        {"before the handshake", 0, 0},
        {"before the first word", 1, 2},
        {"in the middle of a page", 1 + 70, 2 + 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        AnswerHandshake(link);
        link.Reply(Pattern(FlashSize));
        FakeObserver observer;
        int asked = 0;
        observer.stopWhen = [&] { return asked++ >= c.answeredQuestions; };

        const ReadResult result = ReadCalculator(link, observer, ByWords);

        EXPECT_EQ(result.End, ReadEnd::Stopped);
        EXPECT_EQ(link.writes.size(), c.writes);
    }
}

TEST(DifferingPages, ComparesWithTheImageAsThePageStreamWritesIt) {
    const std::string flash = Pattern(FlashSize);
    std::string image = flash;
    EXPECT_TRUE(DifferingPages(flash, image).empty());

    image[3 * 256 + 17] ^= 1;
    image[511 * 256] ^= 1;
    EXPECT_EQ(DifferingPages(flash, image), (std::vector<std::int32_t>{3, 511}));

    // An image that ends inside its last page is written with zeros after its end.
    std::string zeroTail = flash;
    std::fill(zeroTail.end() - 100, zeroTail.end(), '\0');
    EXPECT_TRUE(DifferingPages(zeroTail, zeroTail.substr(0, FlashSize - 100)).empty());
    EXPECT_EQ(DifferingPages(flash, flash.substr(0, FlashSize - 100)),
              (std::vector<std::int32_t>{511}));
}
