// File reading on Windows: every byte, or the first ones up to a limit, or an error with the
// full path and the reason.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "protocol/download.h"
#include "support/win32_fixtures.h"
#include "utils/utils.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

std::string ErrorReading(const std::string& path) {
    try {
        ReadFileToString(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// Keeps the texts of the message boxes; nothing else is reported before the link opens.
struct BoxesSeen : DownloadObserver {
    std::vector<std::string> boxes;
    void SetStatus(const std::string&) override {}
    void SetProgressMax(std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void ShowMessageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back(caption + ": " + text);
    }
    void ProcessMessages() override {}
    void LinkOpened() override {}
};

// A file of 4 GB and an image's size more, sparse: nothing is written.
std::string HugeFile(TempFolder& folder) {
    const std::string file = folder.Write("huge.bin", "");
    const HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 0x100000000LL + 131072;
    ::SetFilePointerEx(handle, size, nullptr, FILE_BEGIN);
    ::SetEndOfFile(handle);
    ::CloseHandle(handle);
    return file;
}

}  // namespace

TEST(ReadFileToString, ReadsEveryByte) {
    TempFolder folder;
    std::string loader;
    for (int i = 0; i < 304; ++i)
        loader.push_back(static_cast<char>(i * 7));
    const std::string image(131072, '\x1A');
    EXPECT_EQ(ReadFileToString(folder.Write("loader.bin", loader)), loader);
    EXPECT_EQ(ReadFileToString(folder.Write("image.bin", image)), image);
    EXPECT_EQ(ReadFileToString(folder.Write("empty.bin", "")), "");
}

TEST(ReadFileToString, AMissingFileNamesItsFullPath) {
    TempFolder folder;
    char saved[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryA(folder.Path().c_str()));
    const std::string error = ErrorReading("missing.bin");
    ::SetCurrentDirectoryA(saved);
    EXPECT_NE(error.find(folder.Path() + "\\missing.bin"), std::string::npos) << error;
}

TEST(ReadFileToString, AFileThatAnotherProgramHoldsOpenIsNotRead) {
    TempFolder folder;
    const std::string file = folder.Write("held.bin", "data");
    // Even a holder that shares everything keeps us out: the image is read sharing nothing.
    const HANDLE holder =
        ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string error = ErrorReading(file);
    ::CloseHandle(holder);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_EQ(ReadFileToString(file), "data");
}

TEST(ReadFileToString, AFileBeyondA32BitSizeIsRefusedRatherThanReadInPart) {
    TempFolder folder;
    const std::string file = HugeFile(folder);
    const std::string error = ErrorReading(file);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("4 GB"), std::string::npos) << error;
}

TEST(ReadFileUpTo, ReadsNoFurtherThanTheLimitHoweverLargeTheFile) {
    TempFolder folder;
    const std::string data = "0123456789";
    const std::string file = folder.Write("ten.bin", data);
    EXPECT_EQ(ReadFileUpTo(file, 4), "0123");
    EXPECT_EQ(ReadFileUpTo(file, 100), data);
    EXPECT_EQ(ReadFileUpTo(HugeFile(folder), 131073), std::string(131073, '\0'));
}

// An image beyond 4 GB is refused for its size, as on every system, not as a file that
// cannot be read.
TEST(ReadImage, AFileBeyondA32BitSizeIsRefusedForItsSize) {
    TempFolder folder;
    BoxesSeen observer;
    const auto read = ReadImage(HugeFile(folder), observer);
    ASSERT_TRUE(std::holds_alternative<DownloadOutcome>(read));
    EXPECT_EQ(std::get<DownloadOutcome>(read), DownloadOutcome::ImageSize);
    EXPECT_EQ(observer.boxes,
              std::vector<std::string>{"error: The image must be 130817 to 131072 bytes"});
}
