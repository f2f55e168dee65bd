/*
 * Drives SendFlashImage with scripted loader replies and checks what went over the link and what
 * the observer was told. The exchange is a C from the loader, then for each page 256 bytes, a
 * check byte and one reply, where Y takes the page and another byte such as X has it sent again. A
 * test scripts the replies before the call, since the link plays them back in order, and
 * afterwards turns the recorded writes back into page numbers. Silence is the case to watch: after
 * the last page it means success, after an earlier page it is an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "protocol/page_stream.h"
#include "support/fake_observer.h"
#include "support/sample_image.h"

using namespace lumetra;
using lumetra::test::Message;
using lumetra::test::SampleImageBytes;
using lumetra::test::ScriptedSession;

namespace {

// Stands for a reply that does not come, so a table can put a silence in front of further bytes.
const std::string Quiet = "<silence>";

// Joins the scripted link and observer of ScriptedSession with helpers that queue replies and
// decode the writes.
struct Stream : ScriptedSession {
    // One string may answer several pages: "YYY" serves three. When the queue runs out the next
    // read finds silence, so most tables end a stream simply by stopping.
    void Script(const std::vector<std::string>& replies) {
        for (const std::string& reply : replies) {
            if (reply == Quiet) {
                link->Silence();
            } else {
                link->Reply(reply);
            }
        }
    }
    // The page numbers that went out, recognised by their bytes (a zero-filled last page
    // included), each checked to be followed by its own XOR check byte.
    std::vector<std::size_t> PagesSent(const TAB& image) const {
        std::string padded(image.begin(), image.end());
        // Rounds up to whole pages: 700 bytes give (700 + 255) / 256 = 3 pages, or 768 bytes, and
        // an empty image stays at none.
        padded.resize((padded.size() + 255) / 256 * 256, '\0');
        std::map<std::string, std::size_t> pageIndex;
        for (std::size_t page = 0; page * 256 < padded.size(); ++page) {
            // emplace keeps the first entry for equal bytes, so a repeated page would be reported
            // under its lowest number. The page lists are exact only for images whose pages
            // differ.
            pageIndex.emplace(padded.substr(page * 256, 256), page);
        }
        std::vector<std::size_t> pages;
        const auto& writes = link->writes;
        EXPECT_EQ(writes.size() % 2, 0u);
        for (std::size_t i = 0; i + 1 < writes.size(); i += 2) {
            const auto found = pageIndex.find(writes[i]);
            EXPECT_NE(found, pageIndex.end()) << "write " << i << " is no page of the image";
            // An unknown write becomes SIZE_MAX, which keeps the list in step with the writes and
            // avoids dereferencing end().
            pages.push_back(found == pageIndex.end() ? SIZE_MAX : found->second);
            std::uint8_t check = 0;
            for (char byte : writes[i]) {
                check ^= static_cast<std::uint8_t>(byte);
            }
            EXPECT_EQ(writes[i + 1], std::string(1, static_cast<char>(check)));
        }
        return pages;
    }
};

std::vector<std::size_t> Range(std::size_t count) {
    std::vector<std::size_t> pages(count);
    for (std::size_t i = 0; i < count; ++i) {
        pages[i] = i;
    }
    return pages;
}

}  // namespace

TEST(SendFlashImage, FiveHundredTwelvePagesEndInSilence) {
    Stream s;
    // There are 511 replies for 512 pages. The last page meets silence and still counts as taken,
    // hence Sent with 512.
    s.Script({"C", std::string(511, 'Y')});
    const TAB image = SampleImageBytes(131072);
    const StreamResult result = SendFlashImage(*s.link, s.observer, image);
    ASSERT_EQ(result.End, StreamEnd::Sent);
    EXPECT_EQ(result.PagesTaken, 512);
    EXPECT_TRUE(s.observer.messages.empty());
    EXPECT_EQ(s.PagesSent(image), Range(512));
    EXPECT_EQ(s.observer.maxima, std::vector<std::int32_t>{512});
    EXPECT_EQ(s.observer.positions.back(), 511);
    // Page 20 starts at 20 * 256 = 5,120 bytes, which is 5 KB. The caption counts from the start
    // of the page, so the last one, 511 / 4, says 127 and not 128.
    EXPECT_EQ(s.observer.statuses[20], "sent 5/128KB");
    EXPECT_EQ(s.observer.statuses.back(), "sent 127/128KB");

    // Per page: the page, its check byte, the bar, the caption, one pump, then the reply wait.
    std::vector<std::string> expected = {"read 1024", "max 512"};
    // Comparing the whole event log fixes the order across link and observer, which the separate
    // lists above cannot show.
    for (int page = 0; page < 512; ++page) {
        const std::vector<std::string> step = {
            "write 256",
            "write 1",
            "position " + std::to_string(page),
            "status sent " + std::to_string(page / 4) + "/128KB",
            "pump",
            "read 1024",
        };
        expected.insert(expected.end(), step.begin(), step.end());
    }
    EXPECT_EQ(s.observer.events, expected);
}

TEST(SendFlashImage, RefusedPageGoesAgainWithTheSameCheckByte) {
    Stream s;
    s.Script({"C", "Y", "X", "Y"});
    const TAB image = SampleImageBytes(700);
    ASSERT_EQ(SendFlashImage(*s.link, s.observer, image).End, StreamEnd::Sent);
    // Page 0 is taken, page 1 refused and then taken, and page 2 ends in silence.
    EXPECT_EQ(s.PagesSent(image), (std::vector<std::size_t>{0, 1, 1, 2}));
    // With two writes per page, 3 and 5 are the check bytes of the first and second sending of
    // page 1.
    EXPECT_EQ(s.link->writes[3], s.link->writes[5]);
    EXPECT_EQ(s.observer.positions, (std::vector<std::int32_t>{0, 1, 1, 2}));
    // Both figures are whole kilobytes rounded down, so a 700-byte image shows 0 of 0.
    EXPECT_EQ(s.observer.statuses, std::vector<std::string>(4, "sent 0/0KB"));
    EXPECT_TRUE(s.observer.messages.empty());
}

// Refusals are counted per page: nine let the page go out a tenth time, and the tenth refusal ends
// the stream without an eleventh sending. Running out of refusals shows the same message text as a
// silence, so only the End value tells the two apart.
TEST(SendFlashImage, HowTheStreamEnds) {
    // clang-format off
    struct Case {
        const char* name;
        std::size_t imageSize;
        std::vector<std::string> replies;
        StreamEnd end;
        std::int32_t taken;
        const char* message;
        std::vector<std::size_t> pages;
    } cases[] = {
        {"no C", 1024, {Quiet, "C"}, StreamEnd::NoStart, 0, "Unable to init XModem", {}},
        {"something else than C", 1024, {"Y", "C"}, StreamEnd::NoStart, 0,
         "Unable to init XModem", {}},
        {"silence after page 0 of 4", 1024, {"C"}, StreamEnd::NoAnswer, 0,
         "timeout waiting for ACK", {0}},
        {"silence after page 2 of 4", 1024, {"C", "YY"}, StreamEnd::NoAnswer, 2,
         "timeout waiting for ACK", {0, 1, 2}},
        {"silence after the last page", 1024, {"C", "YYY"}, StreamEnd::Sent, 4, nullptr,
         {0, 1, 2, 3}},
        {"every page taken", 1024, {"C", "YYYY", "Y"}, StreamEnd::Sent, 4, nullptr, {0, 1, 2, 3}},
        {"a refusal of the last page sends it again", 1024, {"C", "YYY", "X"}, StreamEnd::Sent, 4,
         nullptr, {0, 1, 2, 3, 3}},
        {"nine refusals are borne", 512, {"C", std::string(9, 'X'), "Y"}, StreamEnd::Sent, 2,
         nullptr, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"the tenth refusal ends it", 512, {"C", std::string(10, 'X'), "Y"}, StreamEnd::Refused,
         0, "timeout waiting for ACK", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"refusals count per page", 768,
         {"C", std::string(9, 'X'), "Y", std::string(9, '?'), "Y"}, StreamEnd::Sent, 3, nullptr,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        s.Script(c.replies);
        const TAB image = SampleImageBytes(c.imageSize);
        const StreamResult result = SendFlashImage(*s.link, s.observer, image);
        EXPECT_EQ(result.End, c.end);
        EXPECT_EQ(result.PagesTaken, c.taken);
        if (c.message != nullptr) {
            EXPECT_EQ(s.observer.messages, (std::vector<Message>{{c.message, "Error"}}));
        } else {
            EXPECT_TRUE(s.observer.messages.empty());
        }
        // Refused sendings appear as repeats, so this list also proves how often a page went out.
        EXPECT_EQ(s.PagesSent(image), c.pages);
        if (c.pages.empty()) {
            EXPECT_TRUE(s.observer.maxima.empty()) << "bar untouched without a start";
            EXPECT_TRUE(s.observer.statuses.empty());
            // Whether the first read brings silence or a wrong byte, the C queued behind it is not
            // waited for.
            EXPECT_EQ(s.link->reads.size(), 1u) << "one wait for C, not five";
        }
    }
}

TEST(SendFlashImage, ImageSizes) {
    {
        SCOPED_TRACE("one byte: one page of it and 255 zeros");
        Stream s;
        s.Script({"C"});
        ASSERT_EQ(SendFlashImage(*s.link, s.observer, {0x9C}).End, StreamEnd::Sent);
        // The check byte equals the only data byte, because XOR with the 255 zeros changes
        // nothing.
        EXPECT_EQ(s.link->writes,
                  (std::vector<std::string>{"\x9C" + std::string(255, '\0'), "\x9C"}));
        EXPECT_EQ(s.observer.statuses, std::vector<std::string>{"sent 0/0KB"});
        EXPECT_EQ(s.observer.maxima, std::vector<std::int32_t>{1});
    }
    {
        SCOPED_TRACE("empty: nothing after the C");
        Stream s;
        s.Script({"C"});
        ASSERT_EQ(SendFlashImage(*s.link, s.observer, {}).End, StreamEnd::Sent);
        EXPECT_TRUE(s.link->writes.empty());
        // The start was accepted, so the bar is still given its maximum, here zero pages.
        EXPECT_EQ(s.observer.maxima, std::vector<std::int32_t>{0});
        EXPECT_TRUE(s.observer.statuses.empty());
    }
    {
        SCOPED_TRACE("513 pages: the loader stops answering after its 512th");
        Stream s;
        s.Script({"C", std::string(511, 'Y')});
        const TAB image = SampleImageBytes(131073);
        const StreamResult result = SendFlashImage(*s.link, s.observer, image);
        EXPECT_EQ(result.End, StreamEnd::NoAnswer);
        // The silence falls on page index 511 as in the 512-page test, but one more page is due,
        // so that page is not counted and the result is NoAnswer.
        EXPECT_EQ(result.PagesTaken, 511);
        EXPECT_EQ(s.observer.messages,
                  (std::vector<Message>{{"timeout waiting for ACK", "Error"}}));
        EXPECT_EQ(s.PagesSent(image), Range(512));
        EXPECT_EQ(s.observer.statuses.back(), "sent 127/128KB");
    }
    {
        SCOPED_TRACE("1,048,577 bytes are never cut");
        Stream s;
        s.Script({"C"});
        const TAB image = SampleImageBytes(1048577);
        EXPECT_EQ(SendFlashImage(*s.link, s.observer, image).End, StreamEnd::NoAnswer);
        // 1,048,577 bytes are 4,096 full pages and one byte, which needs a page of its own. Only
        // the C is scripted, so the stream ends after page 0 and the test stays short.
        EXPECT_EQ(s.observer.maxima, std::vector<std::int32_t>{4097});
        EXPECT_EQ(s.observer.statuses, std::vector<std::string>{"sent 0/1024KB"});
        EXPECT_EQ(s.PagesSent(image), std::vector<std::size_t>{0});
    }
}

// A stop shows no error message, and the count covers only pages answered with Y: stopping on the
// X for page 2 leaves 2 taken although three went out.
TEST(SendFlashImage, AStopComesOnlyAfterAPagesReply) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::size_t stopAfterReplies;  // the observer says stop from this reply on
        std::int32_t taken;
        std::vector<std::size_t> pages;
    } cases[] = {
        {"after a page taken", {"C", "YYYYY"}, 3, 3, {0, 1, 2}},
        {"after a page refused: it is not sent again", {"C", "YYX", "Y"}, 3, 2, {0, 1, 2}},
        {"asked after the last page's silence is too late: the image is sent",
         {"C", "YYY"},
         4,
         4,
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        s.Script(c.replies);
        std::size_t queries = 0;
        s.observer.stopWhen = [&] {
            // Each page's reply has been read before the question: never inside a page.
            EXPECT_EQ(s.link->writes.size() % 2, 0u);
            // One read for the C and one per page: after three pages there are 6 writes and 4
            // reads.
            EXPECT_EQ(s.link->reads.size(), s.link->writes.size() / 2 + 1);
            return ++queries >= c.stopAfterReplies;
        };
        const TAB image = SampleImageBytes(1024);
        const StreamResult result = SendFlashImage(*s.link, s.observer, image);
        // Four taken pages are the whole 1,024-byte image, and then Sent wins over a stop request.
        EXPECT_EQ(result.End, c.taken == 4 ? StreamEnd::Sent : StreamEnd::Stopped);
        EXPECT_EQ(result.PagesTaken, c.taken);
        EXPECT_EQ(s.PagesSent(image), c.pages);
        EXPECT_TRUE(s.observer.messages.empty());
    }
}
