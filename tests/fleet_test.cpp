// The fleet in-process: several downloads at once against calculators played by links of the
// test's own, so that every thread of it runs here (and under ThreadSanitizer, scripts/test).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <latch>
#include <map>
#include <thread>

#include "cli/fleet/download_job.h"
#include "cli/fleet/fleet.h"
#include "cli/fleet/fleet_summary.h"
#include "diagnosis/exit_status.h"
#include "link/io_platform.h"

using namespace lumetra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 512 pages of 256 bytes make an image of 131072 bytes. The interrupt test has the same 512 in its
// expected message.
constexpr int ImagePages = 512;

// What one calculator took: the page stream's bytes, and how many pages it answered.
struct Taken {
    std::string pages;
    // Atomic because the interrupt test polls it while the downloads are still counting it up.
    std::atomic<int> answered = 0;
};

// A calculator played from what the host writes: the boot monitor's prompt after "N#", the
// register word after the read command, the XModem receiver's 'C' and ACKs, then the flash
// loader's 'C' and a 'Y' for every page but the last, each after `pagePause`. A silent one
// answers nothing. Read never waits: what the calculator has not said does not come.
class FakeCalculator : public TIOObject {
  public:
    FakeCalculator(Taken& taken, std::chrono::microseconds pagePause, bool silent)
        : taken_(taken), pagePause_(pagePause), silent_(silent) {}
    ~FakeCalculator() override { Close(); }

    // The descriptor is real but carries nothing: Read and Write work on two strings and ignore
    // it.
    bool Open(const std::string&) override {
        Handle = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        return IsOpen();
    }

    std::int32_t Read(void* buffer, std::int32_t count, Timeout) override {
        // A negative count becomes 0 before the cast, which would make it a huge size. What is not
        // asked for stays queued for the next call.
        const auto n = std::min(replies_.size(), static_cast<std::size_t>(std::max(count, 0)));
        replies_.copy(static_cast<char*>(buffer), n);
        replies_.erase(0, n);
        return static_cast<std::int32_t>(n);
    }

    // Answer runs once for a Write, so a single Write moves the calculator on by one stage or one
    // page at most.
    void Write(const void* buffer, std::int32_t count) override {
        written_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        if (!silent_) {
            Answer();
        }
    }

  private:
    enum class Stage { Monitor, Registers, LoaderCommand, Loader, Go, Pages };

    void Answer() {
        const auto ends = [&](const std::string& tail) { return written_.ends_with(tail); };
        switch (stage_) {
            case Stage::Monitor:
                Next(ends("N#"), "N#\r\n>\n\r", Stage::Registers);
                break;
            case Stage::Registers:
                Next(ends("wFFFFF84C,4#"), "\x12\x34\x56\x78", Stage::LoaderCommand);
                break;
            case Stage::LoaderCommand:
                Next(written_.find('S') != std::string::npos && ends("#"), "C", Stage::Loader);
                break;
            case Stage::Loader:
                // An XModem packet with CRC is 133 bytes: 3 of header, 128 of data, 2 of CRC. It
                // is acknowledged by length alone.
                if (written_.size() >= 133) {
                    written_.erase(0, 133);
                    replies_ += '\x06';
                }
                Next(written_ == "\x04", "\x06", Stage::Go);
                break;
            case Stage::Go:
                Next(ends("#"), "C", Stage::Pages);
                break;
            case Stage::Pages:
                // A page comes as 257 bytes; the last one is dropped, so that pages can be
                // compared with the image byte for byte.
                if (written_.size() >= 257) {
                    taken_.pages += written_.substr(0, 256);
                    written_.erase(0, 257);
                    // The last page is programmed without a word.
                    if (taken_.pages.size() < std::size_t{ImagePages} * 256) {
                        // The pause falls inside Write and so holds up the thread that sends.
                        // After page 511 there are 130816 bytes, less than 131072, and a 'Y'
                        // follows; after page 512 there is none, so answered ends at 511.
                        std::this_thread::sleep_for(pagePause_);
                        replies_ += 'Y';
                        ++taken_.answered;
                    }
                }
                break;
        }
    }

    // Clearing what was heard matters: an old '#' left in the buffer could satisfy the next stage
    // that waits for one. Text not yet recognised stays and grows.
    void Next(bool heard, const std::string& reply, Stage next) {
        if (heard) {
            written_.clear();
            replies_ += reply;
            stage_ = next;
        }
    }

    Taken& taken_;
    const std::chrono::microseconds pagePause_;
    const bool silent_;
    Stage stage_ = Stage::Monitor;
    std::string written_, replies_;
};

// Atomic because a test raises it while the fleet is reading it, and global because TestInterrupts
// has no object to look in.
std::atomic<int> ctrlC = 0;
Interrupts TestInterrupts() {
    return {ctrlC.load(), 0};
}

// A linear congruential generator with a fixed seed gives the same bytes on every run; its
// unsigned arithmetic wraps modulo 2^32. The top eight bits are used since the low ones repeat
// after short periods. The first state is 77 * 1664525 + 1013904223 = 1142072648, whose top byte
// is 0x44.
std::string Image() {
    std::string image(ImagePages * 256, '\0');
    std::uint32_t state = 77;
    for (char& byte : image) {
        state = state * 1664525 + 1013904223;
        byte = static_cast<char>(state >> 24);
    }
    return image;
}

class FleetTest : public ::testing::Test {
  protected:
    // The count outlives a fixture; without the reset a test run after the interrupt test would
    // start with 2.
    void SetUp() override { ctrlC = 0; }

    FleetSettings Settings(ProgressMode progress) {
        FleetSettings settings;
        settings.Job = std::make_shared<const DownloadJob>("os.bin", image_, "", false);
        settings.Progress = progress;
        settings.Pending = TestInterrupts;
        settings.OpenLink = [this](const std::string& port) -> std::unique_ptr<TIOObject> {
            auto link = std::make_unique<FakeCalculator>(taken_.at(port), pagePause_,
                                                         port.starts_with("silent"));
            link->Open(port);
            return link;
        };
        return settings;
    }

    // emplace keeps the first of two ends with the same port, so a test that runs one port twice
    // has to read the vector itself.
    std::map<std::string, DeviceEnd> ByPort(std::vector<DeviceEnd> ends) {
        std::map<std::string, DeviceEnd> byPort;
        for (DeviceEnd& end : ends) {
            byPort.emplace(end.Port, std::move(end));
        }
        return byPort;
    }

    const std::shared_ptr<const std::string> image_ = std::make_shared<const std::string>(Image());
    std::map<std::string, Taken> taken_;  // by port, made before the fleet starts
    std::chrono::microseconds pagePause_ = 0us;
};

TEST_F(FleetTest, SeveralDownloadsAtOnceAndAFailureStopsNoOther) {
    // On a terminal's live lines, drawn by a thread of their own, too.
    for (const ProgressMode progress : {ProgressMode::Lines, ProgressMode::Bar}) {
        SCOPED_TRACE(static_cast<int>(progress));
        taken_.clear();
        for (const char* port : {"QZ01", "QZ02", "QZ03", "silent"}) {
            taken_[port];
        }
        testing::internal::CaptureStderr();
        std::map<std::string, DeviceEnd> ends;
        {
            Fleet fleet(Settings(progress));
            for (const auto& [port, taken] : taken_) {
                EXPECT_TRUE(fleet.Start(port));
            }
            ends = ByPort(fleet.Finish());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(ends.size(), 4u);
        for (const char* port : {"QZ01", "QZ02", "QZ03"}) {
            SCOPED_TRACE(port);
            EXPECT_EQ(ends.at(port).Result.Status, Success) << err;
            EXPECT_TRUE(taken_.at(port).pages == *image_) << "the flash differs from the image";
            EXPECT_NE(ends.at(port).End.dump().find("\"port\":\"" + std::string(port) + "\""),
                      std::string::npos);
        }
        EXPECT_EQ(ends.at("silent").Result.Status, MonitorProblem);
        EXPECT_EQ(ends.at("silent").Message, "the boot monitor on silent does not answer");
        EXPECT_NE(err.find("silent: error: the boot monitor on silent does not answer\n"),
                  std::string::npos)
            << err;
        std::vector<DeviceEnd> all;
        for (auto& [port, end] : ends) {
            all.push_back(end);
        }
        EXPECT_EQ(FleetStatus(all), SomeFailed);
    }
}

TEST_F(FleetTest, APortStillRunningIsNotStartedAgainAndAnEndedOneIs) {
    taken_["QZ01"];
    // 511 answers at 200 microseconds each keep the first download busy for over 100 ms, long
    // enough for the second Start to find it running.
    pagePause_ = 200us;
    Fleet fleet(Settings(ProgressMode::None));
    ASSERT_TRUE(fleet.Start("QZ01"));
    EXPECT_FALSE(fleet.Start("QZ01")) << "the same port twice at once";
    EXPECT_EQ(fleet.RunningCount(), 1u);
    // Ended, its end not taken yet: its thread is joined and the next calculator on the cable
    // is flashed.
    while (fleet.RunningCount() != 0) {
        std::this_thread::sleep_for(10ms);
    }
    // The calculator judges the last page by the size of pages: with the first run's 131072 bytes
    // still there, it would never answer a page of the second.
    taken_.at("QZ01").pages.clear();
    ASSERT_TRUE(fleet.Start("QZ01"));
    const std::vector<DeviceEnd> ends = fleet.Finish();
    ASSERT_EQ(ends.size(), 2u);
    for (const DeviceEnd& end : ends) {
        EXPECT_EQ(end.Result.Status, Success);
    }
}

// The owner's and group's names as the system has them.
std::string UserName(uid_t uid) {
    // A missing entry is reported as success with a null result, so both are checked; the number
    // then stands for the name. pw_name points into buffer and is copied into the returned string
    // before that goes.
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    return ::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
               ? entry.pw_name
               : std::to_string(uid);
}
std::string GroupName(gid_t gid) {
    group entry{}, *found = nullptr;
    char buffer[4096];
    return ::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
               ? entry.gr_name
               : std::to_string(gid);
}

TEST_F(FleetTest, PortsRefusedAtTheSameMomentEachNameTheirOwnOwnerAndGroup) {
    char pattern[] = "/tmp/lumetra-nodes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    // Device nodes of different owners and groups, each refused to everyone in the same
    // instant. Never opened: they are what /dev/null is.
    std::map<std::string, std::pair<uid_t, gid_t>> owners;
    for (unsigned id = 1; id <= 6; ++id) {
        const std::string node = (dir / ("tty" + std::to_string(id))).string();
        if (::mknod(node.c_str(), S_IFCHR | 0660, ::makedev(1, 3)) != 0 ||
            ::chown(node.c_str(), id, id) != 0 || ::chmod(node.c_str(), 0660) != 0) {
            fs::remove_all(dir);
            GTEST_SKIP() << "device nodes of other owners need root";
        }
        owners[node] = {id, id};
    }
    FleetSettings settings = Settings(ProgressMode::None);
    std::latch together(static_cast<std::ptrdiff_t>(owners.size()));
    settings.OpenLink = [&](const std::string&) -> std::unique_ptr<TIOObject> {
        together.arrive_and_wait();
        platform::SetLastOpenError(EACCES);
        return nullptr;
    };
    std::vector<DeviceEnd> ends;
    testing::internal::CaptureStderr();
    {
        Fleet fleet(settings);
        for (const auto& [node, owner] : owners) {
            fleet.Start(node);
        }
        ends = fleet.Finish();
    }
    testing::internal::GetCapturedStderr();
    fs::remove_all(dir);
    ASSERT_EQ(ends.size(), owners.size());
    for (const DeviceEnd& end : ends) {
        SCOPED_TRACE(end.Port);
        const auto [uid, gid] = owners.at(end.Port);
        EXPECT_EQ(end.Result.Status, PortProblem);
        ASSERT_FALSE(end.Result.Lines.empty());
        EXPECT_EQ(end.Result.Lines.front(),
                  "permission denied on " + end.Port + " (owner " + UserName(uid) + ", group " +
                      GroupName(gid) + ", mode 0660): join the group '" + GroupName(gid) +
                      "' (sudo usermod -aG " + GroupName(gid) + " $USER), then log in again");
    }
}

TEST_F(FleetTest, AnInterruptStopsEveryDownloadAfterItsPageWithOneWarning) {
    for (const char* port : {"QZ01", "QZ02", "QZ03"}) {
        taken_[port];
    }
    pagePause_ = 2ms;
    testing::internal::CaptureStderr();
    std::vector<DeviceEnd> ends;
    {
        Fleet fleet(Settings(ProgressMode::Lines));
        for (const auto& [port, taken] : taken_) {
            fleet.Start(port);
        }
        // Every one in its page stream.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        const auto streaming = [&] {
            return std::all_of(taken_.begin(), taken_.end(),
                               [](const auto& entry) { return entry.second.answered >= 20; });
        };
        while (!streaming() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        ctrlC = 1;
        std::this_thread::sleep_for(50ms);
        ctrlC = 2;
        ends = fleet.Finish();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(FleetStatus(ends), 128 + SIGINT);
    const std::string warning = "warning: stopping now leaves the calculators";
    EXPECT_NE(err.find(warning), std::string::npos) << err;
    EXPECT_EQ(err.find(warning), err.rfind(warning)) << "one warning for all: " << err;
    ASSERT_EQ(ends.size(), 3u);
    for (const DeviceEnd& end : ends) {
        SCOPED_TRACE(end.Port);
        EXPECT_EQ(end.Result.Status, 128 + SIGINT);
        EXPECT_EQ(end.Result.Outcome, "interrupted");
        const int answered = taken_.at(end.Port).answered;
        EXPECT_GE(answered, 20);
        EXPECT_LT(answered, ImagePages - 1);
        ASSERT_FALSE(end.Result.Lines.empty());
        EXPECT_EQ(end.Result.Lines.front(), "interrupted after page " + std::to_string(answered) +
                                                " of 512: the flash is partly written");
        EXPECT_EQ(end.End["pages_written"], answered) << end.End.dump();
    }
}

// A job that fails in lumetra-cli itself ends its own port with status 70 and what failed, and
// stops no other.
class ThrowingOn : public PortJob {
  public:
    explicit ThrowingOn(std::string port) : port_(std::move(port)) {}
    JobEnd Run(const std::string& port, CliObserver&, const LinkFactory&) const override {
        if (port == port_) {
            throw std::runtime_error("cannot start a thread");
        }
        return {.Result = {Success, "done", {}}};
    }
    JobEnd Stopped(const std::string&, int status) const override {
        return {.Result = {status, "interrupted", {}}};
    }

  private:
    const std::string port_;
};

TEST_F(FleetTest, AJobThatFailsInItselfEndsWith70AndStopsNoOther) {
    FleetSettings settings = Settings(ProgressMode::None);
    settings.Job = std::make_shared<const ThrowingOn>("QZ02");
    testing::internal::CaptureStderr();
    std::map<std::string, DeviceEnd> ends;
    {
        Fleet fleet(settings);
        for (const char* port : {"QZ01", "QZ02", "QZ03"}) {
            fleet.Start(port);
        }
        ends = ByPort(fleet.Finish());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends.at("QZ01").Result.Status, Success);
    EXPECT_EQ(ends.at("QZ03").Result.Status, Success);
    EXPECT_EQ(ends.at("QZ02").Result.Status, InternalProblem);
    EXPECT_EQ(ends.at("QZ02").End["status"], InternalProblem);
    EXPECT_NE(err.find("QZ02: error: cannot start a thread"), std::string::npos) << err;
    EXPECT_EQ(FleetStatus({ends.at("QZ01"), ends.at("QZ02"), ends.at("QZ03")}), SomeFailed);
}

}  // namespace
