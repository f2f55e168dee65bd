// The link's contract (link/io_object.h), held to on every platform by the same cases: on Linux
// against pseudo-terminals, built for Windows under Wine against COM ports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "link/io_object.h"
#include "link/serial_link.h"
#include "support/line_peers.h"

using namespace lumetra;
using namespace lumetra::test;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsFrom(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TEST(LinkContract, AWriteThatTakesNothingForFiveSecondsFailsAndClosesTheLink) {
    InitPerfFrequency();
    LinePeers peers;
    const std::string port = peers.StalledPort();
    if (port.empty()) {
        GTEST_SKIP() << "no stalled COM port in this run (scripts/test-windows names one)";
    }
    TRS232IO link;
    ASSERT_TRUE(link.Open(port)) << port << ": error " << LastOpenError();
    // More than any buffer on the way holds: the line has to take bytes for the write to end.
    const std::string block(64 * 1024, 'w');
    const auto start = Clock::now();
    for (int i = 0; i < 8 && link.IsOpen(); ++i) {
        link.Write(block.data(), static_cast<std::int32_t>(block.size()));
    }
    const double took = SecondsFrom(start);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_GE(took, 4.5);
    EXPECT_LT(took, 15.0);
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1) << "a closed link answers at once";
    EXPECT_LT(SecondsFrom(start), took + 1.0);
}

TEST(LinkContract, ADeviceThatTakesNoLineSettingsIsRefused) {
    InitPerfFrequency();
    LinePeers peers;
    TRS232IO link;
    EXPECT_FALSE(link.Open(peers.NullDevice()));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_NE(LastOpenError(), 0);
    SendString(link, "N#");  // nothing is written anywhere
    link.Close();
    EXPECT_EQ(link.Handle, 0);
}

TEST(LinkContract, PortNamesCompareAsThePlatformComparesThem) {
    LinePeers peers;
    const bool ignoreCase = peers.NamesIgnoreCase();
    struct Case {
        std::string a, b;
        bool same;  // on this platform
    } cases[] = {
        {"COM3", "COM3", true},        {"COM3", "COM4", false},
        {"COM3", "com3", ignoreCase},  {"COM3", "\\\\.\\COM3", ignoreCase},
        {"COM5:", "COM5", ignoreCase}, {"\\\\.\\com12", "COM12:", ignoreCase},
        {"COM1", "COM12", false},      {"ttyUSB0", "/dev/ttyUSB0", !ignoreCase},
        {"ttyUSB0", "ttyUSB1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " and " + c.b);
        EXPECT_EQ(SamePortName(c.a, c.b), c.same);
        EXPECT_EQ(SamePortName(c.b, c.a), c.same);
    }
}
