#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include "link/exclusive_ports.h"
#include "link/io_object.h"
#include "link/pipe_link.h"
#include "link/read_loop.h"
#include "link/serial_line_posix.h"
#include "link/serial_link.h"
#include "support/link_fixtures.h"
#include "support/pipe_folder.h"

using namespace lumetra;
using namespace lumetra::test;
using Clock = std::chrono::steady_clock;

namespace {

// Counts the processor time of the calling thread alone, so helper threads do not add to it. Set
// beside the elapsed time, it tells a read that sleeps from one that spins.
double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The string holds a zero byte, so it must be used with its size and not as a C string.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

}  // namespace

// ---- the deadline arithmetic and the names ----

TEST(Deadline, OffsetIsFormedIn64BitsAndTruncatesTowardZero) {
    // A timeout counts units of 1/1024 s, so the ticks are frequency * timeout / 1024. For 100
    // units at 10 MHz that is 976,562.5, which becomes 976,562, and -976,562 for -100. Already
    // 10,000,000 * 1024 is too large for 32 bits.
    struct Case {
        std::int64_t frequency;
        std::int32_t timeout;
        std::int64_t ticks;
    } cases[] = {
        {10'000'000, 1024, 10'000'000},       {10'000'000, 256, 2'500'000},
        {10'000'000, 100, 976'562},           {10'000'000, -100, -976'562},
        {1'000'000'000, 1024, 1'000'000'000}, {1'000'000'000, 0x7FFFFFFF, 2'097'151'999'023'437},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeoutTicks(c.frequency, Timeout{c.timeout}), c.ticks) << c.timeout;
    }
}

// A timeout says its unit: whole seconds are exact in it, milliseconds are not.
static_assert(Timeout(std::chrono::seconds(1)).count() == 1024);
// A duration converts by itself only where no value can be lost. A second is 1024 units, but a
// millisecond is 1.024, so milliseconds need an explicit cast that shows the rounding.
static_assert(std::is_convertible_v<std::chrono::seconds, Timeout>);
static_assert(!std::is_convertible_v<std::chrono::milliseconds, Timeout>);

TEST(Deadline, TicksBecomeAWaitWithoutOverflowRoundedUp) {
    // Multiplying ticks by 10^9 before dividing would overflow in the larger cases: 9,300,000,000
    // * 10^9 is 9.3 * 10^18, above the 64-bit limit of about 9.22 * 10^18. The cases on either
    // side of that limit must give equally exact waits.
    struct Case {
        std::int64_t ticks, frequency;
        std::chrono::nanoseconds wait;
    } cases[] = {
        {0, 1'000'000'000, std::chrono::nanoseconds(0)},
        {976'562'500, 1'000'000'000, std::chrono::nanoseconds(976'562'500)},
        {9'300'000'000, 1'000'000'000, std::chrono::seconds(9) + std::chrono::milliseconds(300)},
        {20'000'000'000, 1'000'000'000, std::chrono::seconds(20)},
        // the longest timeout, 0x7FFFFFFF units of 1/1024 s, at 1 GHz
        {2'097'151'999'023'437, 1'000'000'000, std::chrono::nanoseconds(2'097'151'999'023'437)},
        {976'562, 10'000'000, std::chrono::nanoseconds(97'656'200)},
        {200'000'000, 10'000'000, std::chrono::seconds(20)},
        {1, 3, std::chrono::nanoseconds(333'333'334)},  // rounded up, never short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TicksToNanoseconds(c.ticks, c.frequency), c.wait)
            << c.ticks << " at " << c.frequency;
    }
}

// ---- the read loop that both kinds share, with a platform read from a script ----

namespace {

// A link whose platform reads come from a script; an exhausted script is a silent line.
class ScriptedPlatformLink : public TIOObject, public PlatformReader {
  public:
    // The results ReadSome hands out, one for each call in order; set it before reading.
    std::vector<PlatformRead> script;
    int reads = 0, waits = 0;

    // A descriptor on /dev/null makes the link count as open and gives a failed read something
    // real to release, without any device.
    ScriptedPlatformLink() { Handle = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
    ~ScriptedPlatformLink() override { ReleaseHandle(); }
    bool Open(const std::string&) override { return IsOpen(); }
    std::int32_t Read(void*, std::int32_t, Timeout) override { return 0; }

    std::int32_t ReadWith(const ReadRules& rules, std::int32_t count, Timeout timeout) {
        // ReadSome fills in no bytes and reports only counts, so the buffer's content means
        // nothing. A count must still stay within its 16 bytes.
        char buffer[16];
        return TimedRead(buffer, count, timeout, rules, *this);
    }
    PlatformRead ReadSome(std::uint8_t*, std::int32_t) override {
        const std::size_t next = static_cast<std::size_t>(reads++);
        // The call is counted even when the script has run out; an empty PlatformRead then stands
        // for no bytes and no failure.
        return next < script.size() ? script[next] : PlatformRead{};
    }
    // Returns at once, so the cases take no real time. The count shows whether the loop asked for
    // a wait between reads.
    void WaitForBytes(const ReadDeadline&, std::int32_t) override { ++waits; }
};

}  // namespace

TEST(ReadLoop, TheKindsDifferOnlyWhereTheirRulesSay) {
    const PlatformRead none{}, two{.got = 2}, failed{.failed = true};
    // The expected numbers can be followed by hand. In "pipe, complete" the reads give 2, 0 and 2
    // bytes, with a wait after each of the first two, hence 3 reads and 2 waits. In both failure
    // cases 2 bytes came first: the pipe returns them, the serial line returns 0.
    struct Case {
        const char* name;
        const ReadRules& rules;
        std::vector<PlatformRead> script;
        std::int32_t count;
        Timeout timeout;
        std::int32_t result;
        int reads, waits;
        bool open;
    } cases[] = {
        // A deadline already behind: how many passes the kind makes before it gives up.
        {"serial, silent", SerialReadRules, {}, 4, Timeout{-1}, 0, 2, 0, true},
        {"pipe, silent", PipeReadRules, {}, 4, Timeout{-1}, 0, 1, 0, true},
        {"serial, 2 of 4", SerialReadRules, {two}, 4, Timeout{-1}, 2, 2, 0, true},
        {"pipe, 2 of 4", PipeReadRules, {two}, 4, Timeout{-1}, 2, 1, 0, true},
        // A complete count returns at once, whatever the deadline.
        {"serial, complete", SerialReadRules, {two, two}, 4, Timeout{1024}, 4, 2, 0, true},
        {"pipe, complete", PipeReadRules, {two, none, two}, 4, Timeout{1024}, 4, 3, 2, true},
        // A failed platform read releases the handle; what it returns differs.
        {"serial, failure after bytes",
         SerialReadRules,
         {two, failed},
         4,
         Timeout{1024},
         0,
         2,
         0,
         false},
        {"pipe, failure after bytes",
         PipeReadRules,
         {two, failed},
         4,
         Timeout{1024},
         2,
         2,
         1,
         false},
    };
    for (const Case& c : cases) {
        // A new link for each case, because a failed read leaves the link closed and the counters
        // run on.
        ScriptedPlatformLink link;
        link.script = c.script;
        EXPECT_EQ(link.ReadWith(c.rules, c.count, c.timeout), c.result) << c.name;
        EXPECT_EQ(link.reads, c.reads) << c.name;
        EXPECT_EQ(link.waits, c.waits) << c.name;
        EXPECT_EQ(link.IsOpen(), c.open) << c.name;
    }
    // A closed link must answer 0 without touching the platform, as its descriptor has been
    // released and the number may already belong to something else.
    ScriptedPlatformLink closed;
    closed.Close();
    EXPECT_EQ(closed.ReadWith(PipeReadRules, 4, Timeout{1024}), 0);
    EXPECT_EQ(closed.ReadWith(SerialReadRules, 0, Timeout{1024}), 0);
    EXPECT_EQ(closed.reads, 0) << "no platform read on a closed link or for a count of 0";
}

TEST(PortNames, EmulatorPipeNameRule) {
    // These names fit a rule that reads up to two characters after QZ, in either case, as a
    // number: "$F" and "Xa" are hex, "-1" has a sign, and in QZ01abc the rest does not matter. In
    // the list below "1a" and "0x" are no numbers.
    for (const char* listed : {"QZ01", "qz02", "Qz7", "QZ$F", "QZ-1", "QZ01abc", "QZ 5", "QZ+1",
                               "QZx0", "QZXa", "QZ99"}) {
        EXPECT_TRUE(IsEmulatorPipeName(listed)) << listed;
    }
    for (const char* refused : {"QZ", "QZab", "QZ0x", "QZ1a", "XQZ01", "QZ5 ", "QZ--", "Q", "",
                                "pipe_for_something_else"}) {
        EXPECT_FALSE(IsEmulatorPipeName(refused)) << refused;
    }
}

TEST(PortNames, APipeNameNeverLeadsOutOfThePipeFolder) {
    // A dot inside a name is allowed; separators of either kind and the names "." and ".." are
    // not.
    EXPECT_TRUE(IsPlainPipeName("QZ01"));
    EXPECT_TRUE(IsPlainPipeName("QZ01.x"));
    for (const char* path : {"../QZ01", "a/b", "..\\C:\\file", "/tmp/QZ01", ".", ".."}) {
        EXPECT_FALSE(IsPlainPipeName(path)) << path;
    }
}

TEST(PortNames, KindFollowsTheName) {
    // "com" anywhere in the name, in any case, makes it a serial port, even after an emulator
    // prefix as in QZ01com. The empty name falls on the pipe side.
    for (const char* serial : {"COM3", "com3", "MyCom", "QZ01com", "ttyUSB0", "/dev/pts/4"}) {
        EXPECT_TRUE(IsSerialPortName(serial)) << serial;
    }
    for (const char* pipe : {"QZ01", "", "qz7"}) {
        EXPECT_FALSE(IsSerialPortName(pipe)) << pipe;
    }
}

// ---- the serial link over a pseudo-terminal ----

TEST(SerialLink, PassesEveryByteValueUnchangedBothWays) {
    PtyDevice device;
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));
    // The 512 bytes include those a terminal in its usual mode would act on, such as Ctrl-C, XON,
    // XOFF and carriage return. A line that is not fully raw would change or swallow some of them.
    const std::string bytes = AllByteValues() + AllByteValues();

    SendString(link, bytes);
    EXPECT_EQ(Drain(device.master), bytes);

    WriteAll(device.master, bytes);
    std::string got(bytes.size(), '\0');
    EXPECT_EQ(link.Read(got.data(), static_cast<std::int32_t>(got.size()), Timeout{1024}),
              static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(got, bytes);

    // The length is given because the second byte is zero. 0xFF must come back as 255: taken as a
    // signed char it would be -1, the answer for a timeout.
    WriteAll(device.master, std::string("\xFF\x00", 2));
    EXPECT_EQ(link.ReadByte(Timeout{1024}), 255);
    EXPECT_EQ(link.ReadByte(Timeout{1024}), 0);
}

TEST(SerialLink, SilentLineTimesOutAfterFirstWaitTimeoutAndOneMoreWait) {
    PtyDevice device;
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));

    auto start = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    const double silent = SecondsSince(start);
    // 1024 units are exactly one second, so the limit of 1.005 s shows that the platform reads add
    // their own time to the timeout.
    EXPECT_GE(silent, 1.005);
    EXPECT_LT(silent, 1.3);

    WriteAll(device.master, "ab");
    char buffer[4];
    start = Clock::now();
    // Two of four bytes are not enough to end the read early: it holds on for 256 units, a quarter
    // of a second, and then returns the two it has.
    EXPECT_EQ(link.Read(buffer, 4, Timeout{256}), 2);
    EXPECT_GE(SecondsSince(start), 0.25);
    EXPECT_EQ(std::string(buffer, 2), "ab");

    start = Clock::now();
    EXPECT_EQ(link.Read(buffer, 4, Timeout{0}), 0);  // two platform reads of 10 ms
    EXPECT_GE(SecondsSince(start), 0.018);
    EXPECT_LT(SecondsSince(start), 0.2);
    EXPECT_TRUE(link.IsOpen());
}

// Handle tells the failures apart: 0 when no open was tried for an empty name, -1 when the system
// refused. Both count as closed, and Close brings -1 back to 0.
TEST(SerialLink, OpenFailuresLeaveTheFailedOpenHandle) {
    TRS232IO link;
    EXPECT_FALSE(link.Open(""));
    EXPECT_EQ(link.Handle, 0);

    EXPECT_FALSE(link.Open("/dev/lumetra-no-such-port"));
    EXPECT_EQ(link.Handle, -1);
    EXPECT_EQ(LastOpenError(), ENOENT);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    link.Close();
    EXPECT_EQ(link.Handle, 0);

    // A regular file is never written as if it were a port.
    char path[] = "/tmp/lumetra-not-a-port-XXXXXX";
    // mkstemp writes the final name into the array, so the path cannot be a string literal. The
    // file can be opened for reading and writing; it is refused only because it is no terminal.
    const int fd = ::mkstemp(path);
    ::close(fd);
    TRS232IO file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_EQ(LastOpenError(), ENOTTY);
    ::unlink(path);
}

TEST(SerialLine, SetsRaw115200WithoutFlowControlOrFailsWithTheReason) {
    PtyDevice device;
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    const int fd = ::open(device.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A line as another program may have left it: cooked, echoing, 9600 baud, flow control.
    termios before{};
    ASSERT_EQ(::tcgetattr(fd, &before), 0);
    // Each setting is turned on here so that the checks below prove it was turned off, and not
    // merely off by default.
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= IXON | IXOFF;
    before.c_oflag |= OPOST;
    before.c_cflag |= CRTSCTS | PARENB | CSTOPB;
    ::cfsetispeed(&before, B9600);
    ::cfsetospeed(&before, B9600);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &before), 0);

    EXPECT_EQ(ConfigureSerialLine(fd), 0) << "a pty has no modem lines, which is no failure";
    termios after{};
    ASSERT_EQ(::tcgetattr(fd, &after), 0);
    EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B115200));
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL ignores the modem lines and CREAD turns the receiver on. A cable without a carrier
    // signal would otherwise block or hang up the line.
    EXPECT_EQ(after.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    // With both at 0 a read returns at once with whatever has arrived, even nothing, so waiting is
    // left to the code around it.
    EXPECT_EQ(after.c_cc[VMIN], 0);
    EXPECT_EQ(after.c_cc[VTIME], 0);

    // Once the far end has hung up, the line takes no setting: the reason comes back.
    device.HangUp();
    EXPECT_EQ(ConfigureSerialLine(fd), EIO);
    ::close(fd);

    const int notATty = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    EXPECT_EQ(ConfigureSerialLine(notATty), ENOTTY);
    ::close(notATty);
}

TEST(SerialLink, APortThatRefusesItsLineSettingsDoesNotOpen) {
    // A terminal refuses settings to a process of a background process group that no parent
    // in its session looks after (EIO), though it still reads them out: the child below makes
    // the pty its controlling terminal, puts another group in the foreground, then opens it.
    PtyDevice device;
    // The set-up changes session, controlling terminal and foreground group, which belong to a
    // whole process, so it happens in a child and leaves the test runner alone.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // This descriptor stays open during the test: it is needed to choose the foreground group,
        // and the link then opens the same pty a second time.
        const int terminal = ::open(device.slavePath.c_str(), O_RDWR);
        if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)
            ::_exit(10);
        // This process only serves as the foreground group. Both it and its parent call setpgid,
        // so the group exists before tcsetpgrp whichever of the two runs first.
        const pid_t foreground = ::fork();
        if (foreground == 0) {
            // It holds no descriptor of the terminal: the open below meets no other holder.
            ::close(terminal);
            ::setpgid(0, 0);
            ::pause();
            ::_exit(0);
        }
        ::setpgid(foreground, foreground);
        if (::tcsetpgrp(terminal, foreground) != 0)
            ::_exit(11);
        TRS232IO link;
        // The outcome is collected before the helper is killed, then packed into the exit code.
        // _exit ends the child without running the test runner's own clean-up a second time.
        const bool opened = link.Open(device.slavePath);
        const int error = LastOpenError();
        const std::int32_t handle = link.Handle;
        ::kill(foreground, SIGKILL);
        ::waitpid(foreground, nullptr, 0);
        ::_exit(opened ? 1 : error != EIO ? 2 : handle != -1 ? 3 : 0);
    }
    // WUNTRACED makes waitpid return for a stopped child as well. Without it a child stopped by
    // its terminal would leave the test waiting for good.
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {  // stopped for writing to its terminal: the setup went wrong
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // A child that died of a signal has no exit code to read, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: opened without its settings, 2: another reason than EIO, 3: handle not -1, "
           "10 and 11: the terminal could not be set up";
}

TEST(SerialLink, BytesLeftFromAnEarlierSessionAreDroppedOnOpen) {
    PtyDevice device;
    WriteAll(device.master, "\n\r");  // a stale monitor answer, never read
    // Gives the bytes time to reach the port's input queue; bytes still on their way would not be
    // left over from before the open.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));
    EXPECT_EQ(link.ReadByte(Timeout{100}), -1);
    WriteAll(device.master, "Y");
    // Dropping happens at open only: a byte sent afterwards must arrive.
    EXPECT_EQ(link.ReadByte(Timeout{1024}), 'Y');
}

TEST(SerialLink, SecondOpenKeepsThePortItHolds) {
    PtyDevice first, second;
    TRS232IO link;
    ASSERT_TRUE(link.Open(first.slavePath));
    // On an open serial link a further Open reports success but changes nothing, so the bytes must
    // reach the first device. A pipe link behaves the other way and replaces its connection.
    const auto handle = link.Handle;
    EXPECT_TRUE(link.Open(second.slavePath));
    EXPECT_EQ(link.Handle, handle);
    SendString(link, "N#");
    EXPECT_EQ(Drain(first.master), "N#");
}

TEST(SerialLink, AHeldPortCannotBeOpenedByAnotherProcess) {
    PtyDevice device;
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));

    const pid_t child = ::fork();
    if (child == 0) {
        TRS232IO other;
        const bool opened = other.Open(device.slavePath);
        ::_exit(opened ? 1 : (LastOpenError() == EBUSY ? 0 : 2));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened a held port, 2: wrong reason";

    link.Close();
    TRS232IO after;
    EXPECT_TRUE(after.Open(device.slavePath)) << "the port is free again after Close";
}

// A pseudo-terminal keeps a port's exclusive use after its last close while its far end is
// open: a process that ends at once with the port still open (an interrupt during a wait) gives
// it back first, or every later open of a user but root is refused.
TEST(SerialLink, APortStillOpenWhenTheProcessEndsAtOnceIsGivenBackFirst) {
    for (const bool givenBack : {false, true}) {
        SCOPED_TRACE(givenBack ? "given back" : "left as it was");
        PtyDevice device;
        const pid_t child = ::fork();
        if (child == 0) {
            TRS232IO link;
            if (!link.Open(device.slavePath)) {
                ::_exit(2);
            }
            if (givenBack) {
                GiveBackEveryPortBeforeExit();
            }
            std::_Exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        // Root opens an exclusive port all the same, and asks; anyone else is refused.
        const int fd = ::open(device.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int exclusive = 1;
        if (fd >= 0) {
            ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
            ::close(fd);
        } else {
            EXPECT_EQ(errno, EBUSY);
        }
        EXPECT_EQ(exclusive != 0, !givenBack);
    }
}

TEST(SerialLink, DeviceHangingUpEndsReadsAtOnce) {
    PtyDevice device;
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));
    // The bytes are sent first so that the read below may meet data before the failure; even then
    // its result must be 0.
    WriteAll(device.master, "xy");
    Drain(device.master, 20);
    device.HangUp();

    auto start = Clock::now();
    char buffer[8];
    EXPECT_EQ(link.Read(buffer, 8, Timeout{1024}), 0)
        << "a failed read returns 0, earlier bytes too";
    EXPECT_LT(SecondsSince(start), 0.5);
    EXPECT_FALSE(link.IsOpen());
    // The failed read has released the descriptor itself. Later calls find no open port and return
    // at once instead of waiting out their timeout.
    EXPECT_EQ(link.Handle, 0);

    start = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    EXPECT_LT(SecondsSince(start), 0.05);
    link.WriteByte(1);  // dropped, no crash
}

TEST(SerialLink, CloseDrainsThenReleasesAndIsBoundedForAChattyPeer) {
    PtyDevice device;
    {
        TRS232IO link;
        ASSERT_TRUE(link.Open(device.slavePath));
        auto start = Clock::now();
        link.Close();
        // Even on a quiet line Close listens for about a tenth of a second before it lets go, in
        // case bytes are still coming.
        EXPECT_GE(SecondsSince(start), 0.09);
        EXPECT_LT(SecondsSince(start), 0.5);
        EXPECT_EQ(link.Handle, 0);
        link.Close();  // twice releases once
    }
    TRS232IO link;
    ASSERT_TRUE(link.Open(device.slavePath));
    std::atomic<bool> stop{false};
    std::thread chatter([&] {
        // Noise every 5 ms leaves no silent tenth of a second, so Close cannot finish by waiting
        // for quiet and must stop at its own limit, about a second.
        while (!stop) {
            WriteAll(device.master, "noise");
            Drain(device.master, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto start = Clock::now();
    link.Close();
    const double took = SecondsSince(start);
    // The thread is stopped and joined before the checks and before the device goes, because it
    // writes to the device's descriptor.
    stop = true;
    chatter.join();
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 1.6);
    EXPECT_EQ(link.Handle, 0);
}

// ---- the pipe link over a Unix socket ----

TEST(PipeLink, OpenNeedsAServerAndAPlainName) {
    PipeFolder folder;
    TPipeIO link;
    EXPECT_FALSE(link.Open("QZ01"));
    // Unlike a serial port that failed to open, which leaves -1, a pipe without a server leaves
    // Handle at 0.
    EXPECT_EQ(link.Handle, 0);
    EXPECT_FALSE(link.Open(""));
    EXPECT_EQ(link.Handle, 0);

    PipeServer server(folder.Pipes(), "QZ01");
    EXPECT_FALSE(link.Open("../lumetra-pipe/QZ01")) << "a name never leads out of the pipe folder";
    EXPECT_TRUE(link.Open("QZ01"));
    EXPECT_GT(link.Handle, 2);
}

TEST(PipeLink, TakesWhatIsWaitingUpToTheCount) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);

    WriteAll(server.client, std::string(300, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buffer[300];
    auto start = Clock::now();
    // More bytes are waiting than were asked for. The read must take just 100 and return at once;
    // the next finds the other 200 and, with a timeout of 0, does not wait for the missing 100.
    EXPECT_EQ(link.Read(buffer, 100, Timeout{1024}), 100);
    EXPECT_LT(SecondsSince(start), 0.05);
    EXPECT_EQ(link.Read(buffer, 300, Timeout{0}), 200);

    WriteAll(server.client, "ab");
    start = Clock::now();
    EXPECT_EQ(link.Read(buffer, 4, Timeout{256}), 2);
    // 256 units are 0.25 s; the limit lies slightly lower to allow for clock granularity.
    EXPECT_GE(SecondsSince(start), 0.245);
    EXPECT_LT(SecondsSince(start), 0.4);

    const std::string bytes = AllByteValues();
    SendString(link, bytes);
    EXPECT_EQ(Drain(server.client), bytes);
}

TEST(PipeLink, SilentReadSleepsInsteadOfSpinning) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    // The connection succeeds before the server accepts it, since it waits in the socket's queue.
    // Nobody writes meanwhile, so the line is silent.
    ASSERT_TRUE(link.Open("QZ01"));

    const double cpuBefore = ThreadCpuSeconds();
    const auto start = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    const double took = SecondsSince(start);
    EXPECT_GE(took, 0.999);
    EXPECT_LT(took, 1.1) << "no 10 ms steps on a pipe";
    EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.1);

    // A byte that arrives during the wait is taken at once.
    std::thread late([&] {
        // Accepting only fills in server.client; the pause makes sure the read is already waiting
        // when the byte is written.
        server.Accept();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WriteAll(server.client, "Y");
    });
    const auto waitStart = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), 'Y');
    EXPECT_LT(SecondsSince(waitStart), 0.5);
    late.join();
}

TEST(PipeLink, LongTimeoutsWaitInPollToo) {
    // Beyond about 9 s of wait, a count of nanoseconds formed as ticks x 10^9 no longer fits
    // in 64 bits; the wait must still sleep until a byte comes.
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);
    // With 10^9 ticks a second, the overflowing product would wrap to a negative wait for 10 s and
    // 15 s, but to about 1.55 s for 20 s. One long timeout alone could therefore miss a fault that
    // another shows.
    for (const Timeout timeout :
         {Timeout{10 * 1024}, Timeout{15 * 1024}, Timeout{20 * 1024}, Timeout{600 * 1024}}) {
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            WriteAll(server.client, "Y");
        });
        const double cpuBefore = ThreadCpuSeconds();
        const auto start = Clock::now();
        EXPECT_EQ(link.ReadByte(timeout), 'Y') << timeout.count();
        // The three limits belong together: the read did not give up before the byte came, it
        // returned soon after it, and it slept in between.
        EXPECT_GE(SecondsSince(start), 0.45) << timeout.count();
        EXPECT_LT(SecondsSince(start), 2.0) << timeout.count();
        EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.05) << timeout.count() << ": the read spun";
        // Joined in each pass, because destroying a thread that is still joinable ends the
        // program, and the next pass starts its own writer.
        late.join();
    }
}

TEST(PipeLink, BrokenPipeReturnsTheBytesSoFarAndClosesTheLink) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);

    std::thread peer([&] {
        WriteAll(server.client, "ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The pause lets the read take "ab" first and then meet the end of the stream while it
        // waits for two more bytes.
        server.CloseClient();
    });
    char buffer[4];
    const auto start = Clock::now();
    // Here the pipe differs from the serial line, which returns 0 after a failure even if bytes
    // had come.
    EXPECT_EQ(link.Read(buffer, 4, Timeout{1024}), 2);
    EXPECT_LT(SecondsSince(start), 0.5) << "the end of the stream ends the read at once";
    peer.join();
    EXPECT_FALSE(link.IsOpen());

    const auto after = Clock::now();
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
    link.Close();
    // The limit covers the read and the Close together: on a link already closed neither waits,
    // and Close has nothing to drain.
    EXPECT_LT(SecondsSince(after), 0.05);
}

TEST(PipeLink, WriteToAVanishedServerClosesTheLinkWithoutASignal) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);
    server.CloseClient();

    std::string page(257, 'p');
    // Writing to a socket whose peer has gone normally raises SIGPIPE, which would end the whole
    // test program. Up to four writes are allowed before the link must have noticed.
    for (int i = 0; i < 4 && link.IsOpen(); ++i)
        link.Write(page.data(), 257);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.ReadByte(Timeout{1024}), -1);
}

TEST(PipeLink, CloseDrainsWhatIsLeftThenReleases) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);
    WriteAll(server.client, std::string(250, 'z'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const auto start = Clock::now();
    link.Close();
    // The 250 bytes are read away first, and the link still listens for a quiet moment before it
    // releases the handle.
    EXPECT_GE(SecondsSince(start), 0.09);
    EXPECT_LT(SecondsSince(start), 0.5);
    EXPECT_EQ(link.Handle, 0);
    char probe;
    EXPECT_EQ(::read(server.client, &probe, 1), 0) << "the server sees the end of the stream";

    // Open on an open link replaces the connection.
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);
    PipeServer other(folder.Pipes(), "QZ02");
    // The first server's connection must be closed by this, which its end of stream shows below.
    ASSERT_TRUE(link.Open("QZ02"));
    EXPECT_EQ(::read(server.client, &probe, 1), 0);
}

TEST(PipeLink, AServerThatStopsReadingFailsTheWriteInsteadOfHanging) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    TPipeIO link;
    ASSERT_TRUE(link.Open("QZ01"));
    ASSERT_GE(server.Accept(), 0);

    const std::string block(1 << 20, 'w');
    const auto start = Clock::now();
    // The server has accepted but never reads, so the socket buffers fill up. The 16 MiB offered
    // here are meant to exceed them and force a write to wait.
    for (int i = 0; i < 16 && link.IsOpen(); ++i) {
        link.Write(block.data(), static_cast<std::int32_t>(block.size()));
    }
    EXPECT_FALSE(link.IsOpen());
    // The limits put the link's patience with a stuck server at several seconds: long enough for a
    // slow one, but not endless. The loop ends as soon as the link has closed.
    EXPECT_GE(SecondsSince(start), 4.5);
    EXPECT_LT(SecondsSince(start), 9.0);
}

// ---- the port list and the link factory ----

TEST(PortList, ListsEmulatorPipesByTheNameRule) {
    PipeFolder folder;
    // The servers must stay alive until the list has been read, since a pipe without a listener is
    // left out.
    std::vector<std::unique_ptr<PipeServer>> servers;
    for (const char* name : {"QZ01", "qz02", "Qz7", "QZ$F", "QZ-1", "QZ01abc", "QZ", "QZab", "QZ0x",
                             "QZ1a", "XQZ01", "other-pipe"}) {
        servers.push_back(std::make_unique<PipeServer>(folder.Pipes(), name));
    }
    // The name fits the rule, so only the kind of file can keep it out of the list.
    std::ofstream(folder.Pipes() / "QZ05") << "a file, not a pipe";

    const TStringList ports = TIOObject::GetPortList();
    TStringList pipes;
    for (const auto& p : ports) {
        // The machine running the test may have serial ports of its own; they are filtered out to
        // make the result predictable.
        if (!IsSerialPortName(p))
            pipes.push_back(p);
    }
    std::sort(pipes.begin(), pipes.end());
    // Sorted by character code: '$' comes before '-', that before the digits, and upper-case
    // letters before lower-case ones.
    EXPECT_EQ(pipes, (TStringList{"QZ$F", "QZ-1", "QZ01", "QZ01abc", "Qz7", "qz02"}));
}

// A socket file outlives an emulator that was killed: nobody listens on it, and it is not
// listed, as a Windows named pipe goes with its server.
TEST(PortList, LeavesOutAPipeWhoseServerHasGone) {
    PipeFolder folder;
    PipeServer served(folder.Pipes(), "QZ01");
    { PipeServer killed(folder.Pipes(), "QZ02"); }
    // Checks the premise: without the leftover file the test would pass without proving anything.
    ASSERT_TRUE(std::filesystem::exists(folder.PipePath("QZ02"))) << "its socket file stays";

    TStringList pipes;
    for (const auto& p : TIOObject::GetPortList()) {
        if (!IsSerialPortName(p))
            pipes.push_back(p);
    }
    EXPECT_EQ(pipes, TStringList{"QZ01"});
}

TEST(PortList, IgnoresAPipeFolderOthersCanWriteInto) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    ::chmod(folder.Pipes().c_str(), 0777);
    // With mode 0777 any user could put a socket of their own there, so the whole folder is passed
    // over, though a server is listening on QZ01.
    for (const auto& p : TIOObject::GetPortList())
        EXPECT_NE(p, "QZ01");
    TPipeIO link;
    // Opening by name applies the same rule as the list, so knowing the name is no way round it.
    EXPECT_FALSE(link.Open("QZ01"));
}

TEST(CreateLink, ChoosesTheKindAndReturnsOnlyOpenLinks) {
    PipeFolder folder;
    PipeServer server(folder.Pipes(), "QZ01");
    // A server really listens under this name, so an empty result below shows that the name was
    // taken for a serial port and the pipe was never tried.
    PipeServer trap(folder.Pipes(), "QZ01com");
    PtyDevice device;

    auto pipe = TIOObject::CreateLink("QZ01");
    ASSERT_NE(pipe, nullptr);
    EXPECT_NE(dynamic_cast<TPipeIO*>(pipe.get()), nullptr);

    auto serial = TIOObject::CreateLink(device.slavePath);
    ASSERT_NE(serial, nullptr);
    EXPECT_NE(dynamic_cast<TRS232IO*>(serial.get()), nullptr);

    EXPECT_EQ(TIOObject::CreateLink(""), nullptr);
    EXPECT_EQ(TIOObject::CreateLink("QZ09"), nullptr);
    EXPECT_EQ(TIOObject::CreateLink("QZ01com"), nullptr) << "contains com: a serial port";
    // The first link to this port is still alive in the same process, so the hold on a port works
    // within one process as well as between two.
    EXPECT_EQ(TIOObject::CreateLink(device.slavePath), nullptr) << "held by the link above";
    EXPECT_EQ(LastOpenError(), EBUSY);
}
