// The serial link on Windows, against the COM port named by LUMETRA_TEST_COM, whose far end
// echoes every byte (under Wine: a pty on the Linux side, see scripts/test-windows).
#include <gtest/gtest.h>

#include <cstdlib>

#include "link/io_object.h"
#include "link/serial_link.h"
#include "link/win32_handle.h"
#include "support/link_trace.h"
#include "support/win32_fixtures.h"

using namespace lumetra;
using namespace lumetra::test;
using Clock = std::chrono::steady_clock;

TEST(SerialLinkOpen, TakesOnlyAnExistingCharacterDevice) {
    TRS232IO link;
    // The two failures differ in Handle: an empty name leaves it at 0, while a device that cannot
    // be opened sets it to -1 until Close brings it back to 0.
    EXPECT_FALSE(link.Open(""));
    EXPECT_EQ(link.Handle, 0);

    EXPECT_FALSE(link.Open("COM250"));
    EXPECT_EQ(link.Handle, -1);
    EXPECT_FALSE(link.IsOpen());
    link.Close();
    EXPECT_EQ(link.Handle, 0);

    // "\\.\" + a path reaches a file: a name with "com" in it is no reason to write into it.
    TempFolder folder;
    const std::string file = folder.Write("com.txt", "untouched");
    TRS232IO onFile;
    EXPECT_FALSE(onFile.Open(file));
    EXPECT_EQ(onFile.Handle, -1);
    // Sending on a link whose Open failed must have no effect; the contents read back below prove
    // it for the file.
    SendString(onFile, "N#");
    onFile.Close();
    EXPECT_EQ(TempFolder::Contents(file), "untouched");
}

namespace {

class SerialLink : public ::testing::Test {
  protected:
    // Declared before link, so the trace is built first and destroyed last.
    ReceivedTrace trace;
    std::string port;
    TRS232IO link;

    void SetUp() override {
        InitPerfFrequency();
        const char* name = std::getenv("LUMETRA_TEST_COM");
        // An unset or empty variable skips the tests, but a port that is named and cannot be
        // opened fails them.
        if (name == nullptr || name[0] == '\0') {
            GTEST_SKIP() << "LUMETRA_TEST_COM names no COM port whose far end echoes";
        }
        port = name;
        ASSERT_TRUE(link.Open(port)) << port << ": error " << LastOpenError();
    }
};

}  // namespace

TEST_F(SerialLink, ConfiguresTheLineAndKeepsItsPort) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(ToWin32(link.Handle), &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(ToWin32(link.Handle), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 10u);
    // A write that the port takes nothing of for 5 s fails.
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 5000u);

    const std::int32_t handle = link.Handle;
    EXPECT_TRUE(link.Open("COM250"));  // an open link keeps its port, whatever the name
    EXPECT_EQ(link.Handle, handle);
}

TEST_F(SerialLink, NobodyElseOpensThePortMeanwhile) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine lets a second opener have a serial port despite share mode 0";
    }
    TRS232IO second;
    // The fixture's link holds the port during this call.
    EXPECT_FALSE(second.Open(port));
    EXPECT_EQ(second.Handle, -1);
}

TEST_F(SerialLink, PassesEveryByteValueUnchangedBothWays) {
    const std::string bytes = AllByteValues() + AllByteValues();
    link.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::string got(bytes.size(), '\0');
    const auto start = Clock::now();
    EXPECT_EQ(link.Read(got.data(), static_cast<std::int32_t>(got.size()), Timeout{1024}),
              static_cast<std::int32_t>(bytes.size()));
    // Shorter than the timeout, so the read has to return when its last byte arrives and not sit
    // out the wait.
    EXPECT_LT(SecondsSince(start), 0.9);
    EXPECT_EQ(got, bytes);
    // The values most easily mistaken for no byte: 0xFF must not come back as the -1 of a timeout,
    // nor 0x00 as nothing received.
    link.WriteByte(0xFF);
    EXPECT_EQ(link.ReadByte(Timeout{1024}), 0xFF);
    link.WriteByte(0x00);
    EXPECT_EQ(link.ReadByte(Timeout{1024}), 0x00);
}

TEST_F(SerialLink, ShortReadsLastTheirTimeoutPlusOnePlatformWait) {
    SendString(link, "ab");
    char got[4];
    auto start = Clock::now();
    // Four bytes are asked for and two arrive, so the read waits out its timeout and then returns
    // the count it has.
    EXPECT_EQ(link.Read(got, 4, Timeout{256}), 2);
    EXPECT_GE(SecondsSince(start), 0.24);
    EXPECT_LT(SecondsSince(start), 0.75);
    EXPECT_EQ(std::string(got, 2), "ab");

    // Processor time is measured beside the clock: a loop that polled without sleeping would use
    // up about the whole second.
    const double cpuBefore = ThreadCpuSeconds();
    start = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 1.5);
    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.3) << "the read spun while waiting";
}

TEST_F(SerialLink, CloseDrainsTheEchoThenReleasesThePort) {
    const std::string bytes(150, 'q');
    SendString(link, bytes);
    // Close only once the whole echo is waiting, so that the drain finds all of it.
    COMSTAT status{};
    DWORD errors = 0;
    const auto start = Clock::now();
    // cbInQue counts the bytes received but not yet read. The limit of 2 seconds turns a missing
    // echo into a failed comparison below instead of an endless loop.
    while (::ClearCommError(ToWin32(link.Handle), &errors, &status) && status.cbInQue < 150 &&
           SecondsSince(start) < 2.0) {
        ::Sleep(5);
    }
    link.Close();
    EXPECT_EQ(trace.Received(), bytes);
    EXPECT_EQ(link.Handle, 0);
    // A second link can take the port again only if Close gave up the handle, wherever ports are
    // held exclusively.
    TRS232IO again;
    EXPECT_TRUE(again.Open(port));
}
