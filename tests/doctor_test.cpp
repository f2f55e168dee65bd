// What `lumetra-cli doctor` and the refusal of a held port rest on: the programs that hold a
// port and whether ModemManager may probe it (from a /proc and a udev database of the test's
// own), the image's checks and its SHA-256.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/doctor/finding.h"
#include "diagnosis/modem_probe.h"
#include "link/port_holders.h"
#include "utils/sha256.h"

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

// Checks the search for programs that hold a port and the findings about an image file, both
// against files built in a temporary folder. Process lays out one process the way /proc does, and
// PortHolders is then given the folder as its root, so the outcome does not depend on what runs on
// the machine. The image test uses the same folder for its image file. SetUp has to fill root_
// before a test adds anything, and TearDown removes the whole tree.
class Folder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumetra-doctor-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // A process of the fake /proc: its name and the nodes its descriptors lead to.
    void Process(const std::string& pid, const std::string& name,
                 const std::vector<std::string>& nodes) {
        fs::create_directories(root_ / pid / "fd");
        std::ofstream(root_ / pid / "comm") << name << "\n";
        // Descriptors count up from 3, as in a program whose standard streams hold 0 to 2. The
        // links may lead to real nodes such as /dev/null, so following one gives the device number
        // that the test compares.
        int fd = 3;
        for (const std::string& node : nodes) {
            fs::create_symlink(node, root_ / pid / "fd" / std::to_string(fd++));
        }
    }

    fs::path root_;
};

}  // namespace

TEST_F(Folder, PortHoldersAreTheOtherProcessesWithTheDeviceOpen) {
    struct stat null {
    }, zero{};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    Process("4250", "minicom", {"/dev/zero", "/dev/null"});
    Process("77", "cat", {"/dev/null"});
    Process("300", "bash", {"/dev/zero", "/tmp"});
    Process(std::to_string(::getpid()), "ourselves", {"/dev/null"});
    Process("self", "not a process", {"/dev/null"});
    fs::create_directories(root_ / "999" / "fd");  // another user's: nothing to see

    const std::vector<PortHolder> holders = FindPortHolders(null.st_rdev, root_.string()).Holders;
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].Pid, 77);
    EXPECT_EQ(holders[0].Program, "cat");
    EXPECT_EQ(DescribeHolders(holders), "cat (pid 77), minicom (pid 4250)");
    EXPECT_TRUE(FindPortHolders(null.st_rdev, (root_ / "none").string()).Holders.empty());
}

// The program that serves a pty holds its master (and often the slave too, so that the line
// does not hang up between clients): it is the calculator's end of the line, not a holder. A
// master of another pty beside the slave is no such end.
TEST_F(Folder, APtysFarEndIsNoHolder) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    char slave[64] = "";
    ASSERT_EQ(::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
                  ::ptsname_r(master, slave, sizeof slave) == 0,
              true);
    struct stat node {};
    ASSERT_EQ(::stat(slave, &node), 0);
    const unsigned index = ::minor(node.st_rdev);
    const auto masterOf = [&](const std::string& pid, unsigned pty) {
        fs::create_directories(root_ / pid / "fdinfo");
        std::ofstream(root_ / pid / "fdinfo" / "3")
            << "pos:\t0\nflags:\t02104002\nmnt_id:\t28\ntty-index:\t" << pty << "\n";
    };
    Process("500", "socat", {"/dev/ptmx", slave});
    masterOf("500", index);
    Process("600", "screen", {"/dev/ptmx", slave});
    masterOf("600", index + 1);
    Process("77", "cat", {slave});

    const HolderScan scan = FindPortHolders(node.st_rdev, root_.string());
    EXPECT_EQ(DescribeHolders(scan.Holders), "cat (pid 77), screen (pid 600)");
    EXPECT_EQ(scan.Unseen, 0);
    ::close(master);
}

// ModemManager probes a port that udev tells it of, unless udev marks it ID_MM_DEVICE_IGNORE.
// /dev/null stands for the adapter: a character device that sysfs knows.
TEST_F(Folder, ModemManagerMayProbeAPortThatUdevDoesNotMarkForIt) {
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    const fs::path udev = root_ / "udev";
    const fs::path entry = udev / ("c" + std::to_string(::major(null.st_rdev)) + ":" +
                                   std::to_string(::minor(null.st_rdev)));
    fs::create_directories(udev);
    Process("300", "bash", {});
    const std::string proc = root_.string();
    EXPECT_EQ(ModemManagerPid(proc), 0);
    EXPECT_FALSE(ModemManagerMayProbe("/dev/null", proc, udev.string())) << "it does not run";

    Process("812", "ModemManager", {});
    EXPECT_EQ(ModemManagerPid(proc), 812);
    EXPECT_TRUE(ModemManagerMayProbe("/dev/null", proc, udev.string())) << "udev says nothing";
    std::ofstream(entry) << "I:1234\nE:ID_MM_CANDIDATE=1\nE:ID_MM_DEVICE_IGNORE=0\n";
    EXPECT_TRUE(ModemManagerMayProbe("/dev/null", proc, udev.string()));
    std::ofstream(entry) << "I:1234\nE:ID_MM_DEVICE_IGNORE=1\nG:systemd\n";
    EXPECT_FALSE(ModemManagerMayProbe("/dev/null", proc, udev.string())) << "marked";
    fs::remove(entry);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    char slave[64] = "";
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
    EXPECT_FALSE(ModemManagerMayProbe(slave, proc, udev.string())) << "udev knows no pty";
    EXPECT_FALSE(ModemManagerMayProbe("QZ01", proc, udev.string())) << "nor a pipe";
    ::close(master);
}

TEST_F(Folder, TheImageIsCheckedAsTheLoaderTakesIt) {
    struct Case {
        const char* name;
        std::size_t size;
        bool problem;
        std::string says;
    } cases[] = {
        {"whole", 131072, false, "131,072 bytes, as the loader takes them; SHA-256 "},
        {"one byte of the last page", 130817, false, "130,817 bytes"},
        {"short", 1000, true, "holds 1,000 bytes; an image holds 130,817 to 131,072 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (root_ / "os.bin").string();
        const std::string image(c.size, '\x5a');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        const std::vector<Finding> findings = ImageFindings(path);
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].Problem, c.problem);
        EXPECT_NE(findings[0].Line.find(c.says), std::string::npos) << findings[0].Line;
        if (!c.problem) {
            EXPECT_NE(findings[0].Line.find(Sha256Hex(image)), std::string::npos);
        }
    }
    // The image's path is said once, in what was found: "image: gone.bin: no such file".
    const std::string gone = (root_ / "gone.bin").string();
    const std::vector<Finding> missing = ImageFindings(gone);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].Problem);
    EXPECT_EQ(missing[0].Subject, "image");
    EXPECT_EQ(missing[0].Line, gone + ": no such file");
}

// A port that is never chosen unless named: what would keep a download from it is said, as
// information; a USB adapter or an emulator pipe, which is chosen unasked, keeps its problems.
TEST(ListedPortFindings, APortNeverChosenUnlessNamedHasNoProblems) {
    const struct {
        PortKind kind;
        bool problems;
    } cases[] = {
        {PortKind::BuiltIn, false},   {PortKind::Serial, false},
        {PortKind::Bluetooth, false}, {PortKind::PseudoTerminal, false},
        {PortKind::UsbSerial, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const PortEntry gone("ttyLumetraNone", c.kind);
        const std::vector<Finding> named = PortFindings(gone);
        ASSERT_FALSE(named.empty());
        EXPECT_TRUE(named.front().Problem) << "a port that is not there";
        const std::vector<Finding> listed = ListedPortFindings(gone);
        ASSERT_EQ(listed.size(), named.size());
        for (const Finding& finding : listed) {
            EXPECT_EQ(finding.Problem, c.problems) << finding.Line;
            EXPECT_EQ(finding.Note, !c.problems) << finding.Line;
        }
        if (!c.problems) {
            EXPECT_EQ(listed.front().Line,
                      named.front().Line + " (used only when named with --port)");
        }
    }
}

// Since Linux 6.5 a tty's device is the serial core's port, whose driver ("port") is every
// port's: the driver doctor names is the controller's.
TEST(PortFindings, NamesTheControllersDriverNotTheSerialCores) {
    std::error_code ec;
    const fs::path driver = fs::read_symlink("/sys/class/tty/ttyS0/device/driver", ec);
    if (ec || driver.filename() != "port") {
        GTEST_SKIP() << "ttyS0 is no port of the serial core here";
    }
    const std::vector<Finding> findings = PortFindings(PortEntry("ttyS0", PortKind::BuiltIn));
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().Line.find("driver port"), std::string::npos)
        << findings.front().Line;
    EXPECT_EQ(findings.front().Line.find("driver ctrl"), std::string::npos)
        << findings.front().Line;
    EXPECT_NE(findings.front().Line.find("; driver "), std::string::npos) << findings.front().Line;
}
