// Whole-file reading on Windows: every byte, or an error with the full path and the reason.
#include <gtest/gtest.h>

#include <stdexcept>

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
    const std::string file = folder.Write("huge.bin", "");
    const HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 0x100000000LL + 131072;  // sparse: nothing is written
    ASSERT_TRUE(::SetFilePointerEx(handle, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(handle));
    ::CloseHandle(handle);
    const std::string error = ErrorReading(file);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("4 GB"), std::string::npos) << error;
}
