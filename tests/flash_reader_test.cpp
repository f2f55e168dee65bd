// The host's half of the reading program's line, against a scripted calculator: the
// preparation, the upload, the stream with its checks, the sums and the fall back to read-word.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "protocol/flash_reader.h"
#include "protocol/reader_image.h"
#include "support/fake_observer.h"
#include "support/scripted_link.h"

using namespace lumetra;
using lumetra::test::FakeObserver;
using lumetra::test::ScriptedLink;

namespace {

constexpr char Ack = 0x06;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
    }
    return bytes;
}

std::string Word(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

std::string Page(const std::string& flash, int page) {
    return flash.substr(static_cast<std::size_t>(page) * 256, 256);
}

// A page as the program sends it: its bytes and their CRC-32; `hurt` flips a bit of its first
// byte on the way, as a noisy line does.
std::string Frame(const std::string& flash, int page, bool hurt = false) {
    std::string frame = Page(flash, page) + Word(Crc32(Page(flash, page)));
    if (hurt) {
        frame[0] = static_cast<char>(frame[0] ^ 1);
    }
    return frame;
}

// The monitor's answers up to the program's first byte: LF CR, the register read, XModem's 'C'
// and the ACKs of three blocks and of the end; then the program's 'R'.
void AnswerUntilTheProgram(ScriptedLink& link, bool programAnswers = true) {
    link.Reply("\n\r");
    link.Reply(Word(0));
    link.Reply("C");
    link.Reply(std::string(4, Ack));
    if (programAnswers) {
        link.Reply("R");
    } else {
        link.Silence();
    }
}

bool Wrote(const ScriptedLink& link, const std::string& text) {
    return std::find(link.writes.begin(), link.writes.end(), text) != link.writes.end();
}

}  // namespace

TEST(ReadCalculator, PreparesWithoutTheFlashControllerAndUploadsTheProgramAsTheLoaderIs) {
    ASSERT_LE(ReaderImage.size(), ReaderLimit);
    ASSERT_GT(ReaderImage.size(), 4u);
    const std::string flash = Pattern(FlashSize);
    ScriptedLink link;
    AnswerUntilTheProgram(link);
    for (int page = 0; page < FlashPages; ++page) {
        link.Reply(Frame(flash, page));
    }
    FakeObserver observer;

    const ReadResult result = ReadCalculator(link, observer, {});

    ASSERT_EQ(result.End, ReadEnd::Read);
    EXPECT_TRUE(result.Bytes == flash);
    EXPECT_TRUE(result.ByReader);
    EXPECT_EQ(result.PagesAskedAgain, 0);
    for (const std::string& write : link.writes) {
        EXPECT_NE(write.rfind("WFFFFFF6", 0), 0u) << "a write to the flash controller: " << write;
    }
    const std::vector<std::string> prepared(link.writes.begin() + 2, link.writes.begin() + 9);
    EXPECT_EQ(prepared, (std::vector<std::string>{"WFFFFF124,FFFFFFFF#", "WFFFFF080,00000000#",
                                                  "WFFFFF128,00000004#", "wFFFFF84C,4#",
                                                  "WFFFFF844,00010000#", "S00200B40,00000180#",
                                                  std::string("\x01\x01\xFE", 3)}));
    EXPECT_EQ(link.writes[9], std::string(ReaderImage.begin(), ReaderImage.begin() + 128));
    EXPECT_TRUE(Wrote(link, "G00200B40#"));
    // One command for the whole flash, then the end, after which the calculator restarts.
    EXPECT_EQ(link.writes[link.writes.size() - 2], "F");
    EXPECT_EQ(link.writes.back(), "E");
    EXPECT_EQ(observer.positions.size(), 512u);
    EXPECT_EQ(
        std::count(observer.phases.begin(), observer.phases.end(),
                   "phase " + std::to_string(static_cast<int>(DownloadPhase::StartingReader)) +
                       " attempt 1"),
        1);
}

TEST(ReadCalculator, PagesHurtOnTheLineAreAskedForAgainAfterTheStream) {
    const std::string flash = Pattern(FlashSize);
    struct Case {
        const char* name;
        std::vector<int> hurt;  // pages whose frame comes hurt in the stream
        int hurtTwice;          // a page whose first asking again comes hurt too (-1: none)
        std::vector<std::string> asked;
    } cases[] = {
        {"one page", {7}, -1, {std::string("P\x07\x00", 3)}},
        {"the last page, twice",
         {511},
         511,
         {std::string("P\xFF\x01", 3), std::string("P\xFF\x01", 3)}},
        {"two apart", {0, 300}, -1, {std::string("P\x00\x00", 3), std::string("P\x2C\x01", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        AnswerUntilTheProgram(link);
        for (int page = 0; page < FlashPages; ++page) {
            const bool hurt = std::count(c.hurt.begin(), c.hurt.end(), page) > 0;
            link.Reply(Frame(flash, page, hurt));
        }
        for (const int page : c.hurt) {
            if (page == c.hurtTwice) {
                link.Reply(Frame(flash, page, true));
                link.Silence();  // the drain after a hurt frame
            }
            link.Reply(Frame(flash, page));
        }
        FakeObserver observer;

        const ReadResult result = ReadCalculator(link, observer, {});

        ASSERT_EQ(result.End, ReadEnd::Read);
        EXPECT_TRUE(result.Bytes == flash) << "not the flash";
        std::vector<std::string> asked;
        std::copy_if(link.writes.begin(), link.writes.end(), std::back_inserter(asked),
                     [](const std::string& write) { return write.size() == 3 && write[0] == 'P'; });
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(result.PagesAskedAgain, static_cast<int>(c.asked.size()));
        EXPECT_EQ(link.writes.back(), "E");
    }
}

TEST(ReadCalculator, AStreamThatStopsOrAPageThatNeverComesRightEndsNamingThePage) {
    const std::string flash = Pattern(FlashSize);
    struct Case {
        const char* name;
        int pagesBeforeSilence;  // whole frames before the line falls silent
        bool keepsHurting;       // page 20 comes hurt every time it is asked for
        std::uint32_t address;
    } cases[] = {
        {"silent after 100 pages", 100, false, 0x00106400},
        {"silent before the first", 0, false, 0x00100000},
        {"page 20 always hurt", FlashPages, true, 0x00101400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        AnswerUntilTheProgram(link);
        for (int page = 0; page < c.pagesBeforeSilence; ++page) {
            link.Reply(Frame(flash, page, c.keepsHurting && page == 20));
        }
        if (c.keepsHurting) {
            for (int asked = 0; asked < PageAskAgainLimit; ++asked) {
                link.Reply(Frame(flash, 20, true));
                link.Silence();
            }
        }
        FakeObserver observer;

        const ReadResult result = ReadCalculator(link, observer, {});

        EXPECT_EQ(result.End, ReadEnd::ReaderStopped);
        EXPECT_EQ(result.Address, c.address);
        EXPECT_FALSE(result.PortLost);
    }
}

TEST(ReadCalculator, ThePageSumsComeCheckedAndAreAskedForAgainWhenHurt) {
    const std::string flash = Pattern(FlashSize);
    const std::vector<std::uint32_t> sums = PageSums(flash);
    std::string line;
    for (const std::uint32_t sum : sums) {
        line += Word(sum);
    }
    line += Word(Crc32(line));
    std::string hurt = line;
    hurt[100] = static_cast<char>(hurt[100] ^ 0x40);

    for (const bool hurtOnce : {false, true}) {
        SCOPED_TRACE(hurtOnce ? "hurt once" : "whole");
        ScriptedLink link;
        AnswerUntilTheProgram(link);
        if (hurtOnce) {
            link.Reply(hurt);
            link.Silence();
        }
        link.Reply(line);
        FakeObserver observer;

        const ReadResult result = ReadCalculator(link, observer, {ReadWhat::PageSums, false});

        ASSERT_EQ(result.End, ReadEnd::Read);
        EXPECT_EQ(result.Sums, sums);
        EXPECT_TRUE(result.Bytes.empty());
        EXPECT_EQ(std::count(link.writes.begin(), link.writes.end(), "S"), hurtOnce ? 2 : 1);
        EXPECT_EQ(link.writes.back(), "E");
    }
}

TEST(ReadCalculator, WhereTheProgramDoesNotAnswerReadWordTakesOverAndSaysSoOnce) {
    const std::string flash = Pattern(FlashSize);
    for (const bool words : {false, true}) {
        SCOPED_TRACE(words ? "--words" : "the program is silent");
        ScriptedLink link;
        if (words) {
            link.Reply("\n\r");
        } else {
            AnswerUntilTheProgram(link, false);
            link.Silence();      // the line falls silent
            link.Reply("\n\r");  // the monitor is woken again
            link.Silence();
        }
        link.Silence();  // the read-word's drain
        link.Reply(flash);
        FakeObserver observer;

        const ReadResult result = ReadCalculator(link, observer, {ReadWhat::PageSums, words});

        ASSERT_EQ(result.End, ReadEnd::Read);
        EXPECT_TRUE(result.Bytes == flash);
        EXPECT_EQ(result.Sums, PageSums(flash));
        EXPECT_FALSE(result.ByReader);
        EXPECT_EQ(result.ReaderSilent, !words);
        EXPECT_EQ(Wrote(link, "G00200B40#"), !words);
        EXPECT_EQ(
            std::count(observer.phases.begin(), observer.phases.end(),
                       "phase " + std::to_string(static_cast<int>(DownloadPhase::ReadingWords)) +
                           " attempt 1"),
            words ? 0 : 1);
        EXPECT_EQ(link.writes.back(), "w0011FFFC,4#");
    }
}

TEST(PageSums, AreTheUsualCrc32OfEachPageAndNameThePagesThatDiffer) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(std::string_view()), 0u);
    const std::string image = Pattern(FlashSize - 100);  // a short image, zero-filled
    std::string flash = image + std::string(100, '\0');
    EXPECT_EQ(DifferingSums(PageSums(flash), image), std::vector<std::int32_t>{});
    flash[6 * 256 + 5] = static_cast<char>(flash[6 * 256 + 5] ^ 0x80);
    flash[FlashSize - 1] = '\x01';
    EXPECT_EQ(DifferingSums(PageSums(flash), image), (std::vector<std::int32_t>{6, 511}));
    EXPECT_EQ(DifferingSums({}, image).size(), 512u) << "sums that did not come differ";
}
