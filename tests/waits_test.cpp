// Every wait ends: a line that trickles a byte now and then, never falling silent and never
// answering, and an emulator that accepts no connection, each end their wait within its limit
// (protocol/limits.h, link/timing.h) however long they would go on.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "link/pipe_link.h"
#include "link/serial_link.h"
#include "protocol/limits.h"
#include "protocol/line_drain.h"
#include "protocol/monitor.h"
#include "support/link_fixtures.h"
#include "support/pipe_folder.h"

using namespace lumetra;
using namespace lumetra::test;
using Clock = std::chrono::steady_clock;

namespace {

// The device side of a line that sends one byte every 60 ms, never LF, until it goes.
class TricklingLine {
  public:
    TricklingLine()
        : thread_([this] {
              while (!stop_) {
                  WriteAll(device_.master, "x");
                  Drain(device_.master, 60);  // what the link sends is taken and dropped
              }
          }) {}
    ~TricklingLine() {
        stop_ = true;
        thread_.join();
    }
    const std::string& Port() const { return device_.slavePath; }

  private:
    PtyDevice device_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(Waits, ALineThatNeverFallsSilentEndsEachWaitInBoundedTime) {
    struct Case {
        const char* what;
        std::function<bool(TIOObject&)> wait;
        double atLeast, below;  // seconds; a byte count alone would take minutes
    } cases[] = {
        {"the drain before a command", DrainUntilQuiet, 0.9, 3.0},
        {"the handshake, every attempt", [](TIOObject& io) { return ConnectMonitor(io); },
         ConnectAttempts * 1.9, ConnectAttempts * 3.0 + 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TricklingLine line;
        TRS232IO link;
        ASSERT_TRUE(link.Open(line.Port()));
        const auto start = Clock::now();
        EXPECT_FALSE(c.wait(link));
        const double took = SecondsSince(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        EXPECT_TRUE(link.IsOpen()) << "the line is still there: only the wait ended";
    }
}

TEST(Waits, ALineThatFallsSilentEndsTheDrainAtOnce) {
    PtyDevice device;
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));
    WriteAll(device.master, std::string(300, 'p'));
    const auto start = Clock::now();
    EXPECT_TRUE(DrainUntilQuiet(link));
    EXPECT_LT(SecondsSince(start), 0.6);
    EXPECT_EQ(link.ReadByte(Timeout{0}), -1) << "what the line brought is gone";
}

// An emulator whose queue of connections is full (it hangs, or never accepts): the open fails
// within the limit, saying so, where a blocking connect would wait for good.
TEST(Waits, AnEmulatorThatAcceptsNoConnectionFailsTheOpenWithinItsLimit) {
    PipeFolder folder;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder.PipePath("QZ88").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            break;
        }
        queued.push_back(client);
    }
    ASSERT_FALSE(queued.empty());
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";

    TPipeIO link;
    const auto start = Clock::now();
    EXPECT_FALSE(link.Open("QZ88"));
    const double took = SecondsSince(start);
    EXPECT_EQ(LastOpenError(), EAGAIN);
    EXPECT_EQ(link.Handle, 0);
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 5.0);

    // Once there is room, the same emulator is connected to at once.
    const int taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(taken, 0);
    const auto again = Clock::now();
    EXPECT_TRUE(link.Open("QZ88"));
    EXPECT_LT(SecondsSince(again), 1.0);
    ::close(taken);
    for (const int client : queued) {
        ::close(client);
    }
    ::close(listener);
}
