// The file that read and --backup make: its place taken before anything is read, written whole
// or not at all.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "cli/output/saved_file.h"
#include "support/child_process.h"
#include "support/pipe_folder.h"

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t FlashBytes = 131072;

std::size_t Entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// What Reserve says of `path`, or "" when it takes it.
std::string RefusalOf(const fs::path& path, bool replace) {
    try {
        SavedFile::Reserve(path.string(), replace, FlashBytes);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Runs `body` in a child process and gives its exit status: for what changes the process for
// good (a limit on file sizes, the exit path's lock).
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SavedFileTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(home_); }

    test::PipeFolder folder_;
    const fs::path home_ = folder_.Root() / "home";
    const fs::path file_ = home_ / "backup.bin";
    const std::string flash_ = std::string(FlashBytes, '\x5A');
};

TEST_F(SavedFileTest, WritesTheWholeFileOrLeavesWhatWasThere) {
    const mode_t umask = ::umask(027);
    {
        auto saved = SavedFile::Reserve(file_.string(), false, FlashBytes);
        EXPECT_FALSE(fs::exists(file_)) << "named only once it is whole";
        EXPECT_EQ(Entries(home_), 1u) << "its place is taken at once";
        saved->Keep(flash_);
    }
    EXPECT_EQ(::umask(umask), 027) << "the process's umask is left as it was";
    EXPECT_TRUE(test::ReadText(file_) == flash_);
    EXPECT_EQ(static_cast<unsigned>(fs::status(file_).permissions() & fs::perms::all), 0640u)
        << "made as any file of this user, not private as a temporary file";

    // A file that appeared meanwhile is not replaced unasked, and no new file stays.
    fs::remove(file_);
    auto late = SavedFile::Reserve(file_.string(), false, FlashBytes);
    std::ofstream(file_, std::ios::trunc) << "made meanwhile";
    EXPECT_THROW(late->Keep(flash_), std::runtime_error);
    EXPECT_EQ(test::ReadText(file_), "made meanwhile");
    EXPECT_EQ(Entries(home_), 1u);

    auto replacing = SavedFile::Reserve(file_.string(), true, FlashBytes);
    replacing->Keep(flash_);
    EXPECT_TRUE(test::ReadText(file_) == flash_);
    EXPECT_EQ(Entries(home_), 1u);

    // Not kept (the read failed, or was interrupted): nothing of it is left.
    fs::remove(file_);
    SavedFile::Reserve(file_.string(), false, FlashBytes).reset();
    EXPECT_EQ(Entries(home_), 0u);
}

TEST_F(SavedFileTest, APlaceThatCannotTakeTheFileIsRefusedAtOnce) {
    std::ofstream(home_ / "old.bin") << "old";
    fs::create_symlink(home_ / "gone.bin", home_ / "dangling.bin");
    fs::create_symlink(home_ / "old.bin", home_ / "link.bin");
    struct Case {
        const char* name;
        fs::path path;
        bool replace;
        std::string says;  // empty: taken
    } cases[] = {
        {"a new file", home_ / "new.bin", false, ""},
        {"a file there", home_ / "old.bin", false,
         "old.bin exists: name another file, or add --force"},
        {"a file there, replaced", home_ / "old.bin", true, ""},
        {"a link to a file there", home_ / "link.bin", false, "link.bin exists"},
        {"a link that leads nowhere", home_ / "dangling.bin", true,
         "dangling.bin is a link to " + (home_ / "gone.bin").string() + ", which is not there"},
        {"a folder", home_, true, "home is a folder: name the file to write"},
        {"a missing folder", home_ / "nowhere" / "backup.bin", false,
         "there is no folder " + (home_ / "nowhere").string() + " to write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = RefusalOf(c.path, c.replace);
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        }
    }
    EXPECT_EQ(test::ReadText(home_ / "old.bin"), "old");
    EXPECT_EQ(Entries(home_), 3u) << "nothing made beside them";
}

TEST_F(SavedFileTest, AFileSystemWithoutRoomIsSaidBeforeAnythingIsRead) {
    const int status = InChild([&] {
        const rlimit limit{FlashBytes / 2, FlashBytes / 2};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 98;
        }
        const std::string said = RefusalOf(file_, false);
        return said.find("no room for 131,072 bytes") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Entries(home_), 0u);
}

TEST_F(SavedFileTest, AProcessThatEndsAtOnceLeavesNoFileBehind) {
    const int status = InChild([&] {
        const auto unkept = SavedFile::Reserve(file_.string(), false, FlashBytes);
        if (Entries(home_) != 1) {
            return 1;
        }
        SavedFile::RemoveUnkeptBeforeExit();
        std::_Exit(0);  // as the runner ends when a job is stuck in a wait
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Entries(home_), 0u);
}

}  // namespace
