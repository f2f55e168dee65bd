// What `lumetra-cli doctor` and the refusal of a held port rest on: the programs that hold a
// port (from a /proc of the test's own), the image's checks and its SHA-256.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/doctor/finding.h"
#include "link/port_holders.h"
#include "utils/sha256.h"

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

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

    const std::vector<PortHolder> holders = PortHolders(null.st_rdev, root_.string());
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].Pid, 77);
    EXPECT_EQ(holders[0].Program, "cat");
    EXPECT_EQ(DescribeHolders(holders), "cat (pid 77), minicom (pid 4250)");
    EXPECT_TRUE(PortHolders(null.st_rdev, (root_ / "none").string()).empty());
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
    const std::vector<Finding> missing = ImageFindings((root_ / "gone.bin").string());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].Problem);
    EXPECT_NE(missing[0].Line.find("no such file"), std::string::npos) << missing[0].Line;
}
