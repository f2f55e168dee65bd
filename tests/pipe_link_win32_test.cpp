// The pipe link on Windows, against a named-pipe server in this process.
#include <gtest/gtest.h>

#include "link/io_object.h"
#include "link/pipe_link.h"
#include "support/link_trace.h"
#include "support/win32_fixtures.h"

using namespace lumetra;
using namespace lumetra::test;
using Clock = std::chrono::steady_clock;

namespace {

// Members are built in the order declared, so name is ready when server takes it. They are
// destroyed in reverse, so link goes while its server still exists.
class PipeLink : public ::testing::Test {
  protected:
    void SetUp() override { InitPerfFrequency(); }

    ReceivedTrace trace;
    std::string name = UniqueName("lumetra-link-");
    PipeServer server{name};
    TPipeIO link;

    // The order matters: a client can open only a pipe that already exists, and the server can
    // confirm a client only after the open.
    void Connect() {
        ASSERT_TRUE(server.Listening());
        ASSERT_TRUE(link.Open(name));
        ASSERT_TRUE(server.Connected());
    }
};

}  // namespace

TEST_F(PipeLink, OpensOnlyAPipeThatAServerOffers) {
    EXPECT_FALSE(link.Open(""));
    // A Handle of 0 is the closed state, and a failed Open has to leave it so.
    EXPECT_EQ(link.Handle, 0);
    EXPECT_FALSE(link.Open(UniqueName("nobody-serves-")));
    EXPECT_EQ(link.Handle, 0);
    Connect();
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(PipeLink, ASecondHostFindsThePipeBusy) {
    Connect();
    // The emulator's pipe has one instance, and this host holds it.
    TPipeIO second;
    EXPECT_FALSE(second.Open(name));
    // Busy shows that the name was found and its instance taken; a missing pipe would give a
    // different error.
    EXPECT_EQ(LastOpenError(), ERROR_PIPE_BUSY);
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(PipeLink, NamesThatLeaveThePipeNamespaceAreRefused) {
    // "\\.\pipe\..\C:\..." is a file once the path is normalised.
    TempFolder folder;
    // The file really exists, so a refusal cannot be put down to a missing target.
    const std::string file = folder.Write("image.bin", "untouched");
    for (const std::string& escape :
         {"..\\" + file, "../" + file, std::string(".."), std::string(".")}) {
        EXPECT_FALSE(link.Open(escape)) << escape;
        EXPECT_EQ(link.Handle, 0) << escape;
    }
    EXPECT_EQ(TempFolder::Contents(file), "untouched");
}

TEST_F(PipeLink, ReadTakesWhatIsWaitingUpToTheCount) {
    Connect();
    // Steps of 7 modulo 256 do not repeat within 256 bytes, so a lost or shifted block would show
    // in the comparison.
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    server.Send(bytes);

    char got[300];
    const auto start = Clock::now();
    ASSERT_EQ(link.Read(got, 100, Timeout{1024}), 100);
    // A read whose count is met returns at once and does not sit out its timeout.
    EXPECT_LT(SecondsSince(start), 0.5);
    ASSERT_EQ(link.Read(got + 100, 200, Timeout{1024}), 200);
    EXPECT_EQ(std::string(got, 300), bytes);
}

TEST_F(PipeLink, WritesEveryByteValue) {
    Connect();
    const std::string bytes = AllByteValues() + AllByteValues();
    link.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    SendString(link, "N#");
    link.WriteByte(0x80);
    // 515 is twice the 256 byte values, the two of N# and the single 0x80.
    EXPECT_EQ(server.Receive(515), bytes + "N#\x80");
}

TEST_F(PipeLink, ShortReadsLastTheirTimeoutWithoutBusyWaiting) {
    Connect();
    server.Send("ab");
    char got[4];
    auto start = Clock::now();
    EXPECT_EQ(link.Read(got, 4, Timeout{256}), 2);
    // The lower bound lies just under the 256 ms asked for, to allow for timer grain; the upper
    // one leaves room for a loaded machine.
    EXPECT_GE(SecondsSince(start), 0.24);
    EXPECT_LT(SecondsSince(start), 0.75);
    EXPECT_EQ(std::string(got, 2), "ab");

    // Wall time alone cannot tell sleeping from polling, so the thread's processor time is
    // measured over the same wait.
    const double cpuBefore = ThreadCpuSeconds();
    start = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.99);
    EXPECT_LT(waited, 1.5);
    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.3) << "the read spun while waiting";
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(PipeLink, ServerGoingAwayMidReadReturnsTheBytesSoFarAndClosesTheLink) {
    Connect();
    server.Send("ab");
    server.After(200, [](PipeServer& s) { s.HangUp(); });
    char got[4];
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(got, 4, Timeout{1024}), 2);
    // The hang-up comes after 200 ms, so returning before 0.8 s shows that the break ended the
    // read and not the 1,024 ms timeout.
    EXPECT_LT(SecondsSince(start), 0.8) << "the broken pipe was not noticed";
    EXPECT_EQ(std::string(got, 2), "ab");
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.Handle, 0);

    const auto after = Clock::now();
    // On a link already closed, neither a read nor a further Close may wait.
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    link.Close();
    EXPECT_LT(SecondsSince(after), 0.05);
}

TEST_F(PipeLink, CloseDrainsWhatIsWaitingThenReleasesThePipe) {
    Connect();
    const std::string pending(150, 'z');
    server.Send(pending);
    const auto start = Clock::now();
    link.Close();
    EXPECT_GE(SecondsSince(start), 0.09);  // one silent drain read ends it
    EXPECT_LT(SecondsSince(start), 1.2);
    // The drained bytes are not lost: they reach the receive trace.
    EXPECT_EQ(trace.Received(), pending);
    EXPECT_EQ(link.Handle, 0);
    EXPECT_TRUE(server.ClientGone());
    link.Close();  // a second Close releases nothing more
    EXPECT_EQ(link.Handle, 0);
}

TEST_F(PipeLink, SecondOpenReleasesTheFirstPipe) {
    Connect();
    const std::string other = UniqueName("lumetra-link-other-");
    PipeServer second(other);
    // Open is called without a Close before it, so it must let go of the first pipe itself.
    ASSERT_TRUE(link.Open(other));
    EXPECT_TRUE(server.ClientGone());
    EXPECT_TRUE(second.Connected());
    link.WriteByte('x');
    EXPECT_EQ(second.Receive(1), "x");
}

TEST_F(PipeLink, WriteToAServerThatHasGoneClosesTheLinkAfterOneDrainRead) {
    Connect();
    server.HangUp();
    const auto start = Clock::now();
    // The loss of the server comes to light in the write, with no read needed to close the link.
    SendString(link, "N#");
    EXPECT_FALSE(link.IsOpen());
    // A drain read on a pipe that still had a server would wait its 98 ms.
    EXPECT_LT(SecondsSince(start), 0.09);
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
}

TEST_F(PipeLink, WriteToAServerThatStopsReadingFailsAfterFiveSeconds) {
    const std::string stalled = UniqueName("lumetra-link-stalled-");
    // Nothing reads from this server, and the 256 KB written below are 64 times the 4,096 given
    // here, so the write cannot finish.
    PipeServer small(stalled, 4096);
    ASSERT_TRUE(link.Open(stalled));
    const std::string bytes(256 * 1024, 'p');
    const auto start = Clock::now();
    link.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const double took = SecondsSince(start);
    EXPECT_FALSE(link.IsOpen());
    // Half a second under the five allows for timing error, while the wide upper bound only has to
    // show that the write does not hang.
    EXPECT_GE(took, 4.5);
    EXPECT_LT(took, 15.0);
}
