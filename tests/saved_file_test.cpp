#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cli/output/saved_file.h"
#include "support/child_process.h"
#include "support/pipe_folder.h"

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

std::size_t Entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(SaveWhole, WritesTheWholeFileOrLeavesWhatWasThere) {
    test::PipeFolder folder;
    const fs::path home = folder.Root() / "home";
    fs::create_directory(home);
    const fs::path file = home / "backup.bin";
    const std::string flash(131072, '\x5A');

    SaveWhole(file.string(), flash, false);
    EXPECT_TRUE(test::ReadText(file) == flash);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read)
        << "made as any file of this user, not private as a temporary file";

    // A file that appeared meanwhile is not replaced unasked, and no temporary file stays.
    std::ofstream(file, std::ios::trunc) << "made meanwhile";
    EXPECT_THROW(SaveWhole(file.string(), flash, false), std::runtime_error);
    EXPECT_EQ(test::ReadText(file), "made meanwhile");
    EXPECT_EQ(Entries(home), 1u);

    SaveWhole(file.string(), flash, true);
    EXPECT_TRUE(test::ReadText(file) == flash);
    EXPECT_EQ(Entries(home), 1u);

    // A folder that does not exist: the message names the file.
    try {
        SaveWhole((home / "nowhere" / "backup.bin").string(), flash, false);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("nowhere/backup.bin"), std::string::npos);
    }
}

TEST(RefuseToReplace, RefusesAFileThatIsThereAFolderAndAMissingFolder) {
    test::PipeFolder folder;
    const fs::path file = folder.Root() / "backup.bin";
    EXPECT_EQ(RefuseToReplace(file.string(), false), "");
    std::ofstream(file) << "old";
    EXPECT_NE(RefuseToReplace(file.string(), false).find("add --force"), std::string::npos);
    EXPECT_EQ(RefuseToReplace(file.string(), true), "");
    EXPECT_NE(RefuseToReplace(folder.Root().string(), true).find("is a folder"), std::string::npos);
    EXPECT_NE(RefuseToReplace((folder.Root() / "nowhere" / "backup.bin").string(), false)
                  .find("there is no folder"),
              std::string::npos);
}
