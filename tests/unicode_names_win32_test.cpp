// Names with letters beyond any ANSI code page, on Windows: each names its own file, for
// reading an image, writing a saved flash and appending to a log. With a narrow call, Łódź.bin
// would open Lódz.bin beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/output/download_log.h"
#include "cli/output/saved_file.h"
#include "protocol/image_file.h"
#include "support/win32_fixtures.h"
#include "utils/utils.h"
#include "utils/wide_text_win32.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Files made and listed through the wide calls alone, under a temporary folder whose own name
// holds such letters too.
class WideFolder {
  public:
    WideFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        path_ = *Utf8(base) + UniqueName("lumetra Łódź & 100% ");
        ::CreateDirectoryW(Utf16(path_).c_str(), nullptr);
    }
    WideFolder(const WideFolder&) = delete;
    WideFolder& operator=(const WideFolder&) = delete;
    ~WideFolder() {
        for (const std::string& name : Names()) {
            ::DeleteFileW(Utf16(path_ + "\\" + name).c_str());
        }
        ::RemoveDirectoryW(Utf16(path_).c_str());
    }

    const std::string& Path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string file = path_ + "\\" + name;
        const HANDLE handle = ::CreateFileW(Utf16(file).c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << file;
        DWORD written = 0;
        ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(handle);
        return file;
    }

    // The names the folder holds, as the system spells them, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = ::FindFirstFileW(Utf16(path_ + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return names;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(Utf8(name).value_or("(not Unicode)"));
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

// Side by side: names, and the look-alikes that a best-fit conversion to an ANSI code page
// would make of them; beyond the first plane too (a surrogate pair in UTF-16).
const std::vector<std::string> Names = {"Łódź.bin",
                                        "Lódz.bin",
                                        "Lodz.bin",
                                        "Prüfung Größe 日本 ü.bin",
                                        "Prufung Grosse u.bin",
                                        "kopia Łódź 日本.bin",
                                        "ǅemal 𝄞 ☃.bin"};

}  // namespace

TEST(UnicodeNames, EachNameReadsItsOwnFile) {
    WideFolder folder;
    for (const std::string& name : Names) {
        folder.Write(name, "the bytes of " + name);
    }
    ASSERT_EQ(folder.Names().size(), Names.size()) << "each name is a file of its own";
    for (const std::string& name : Names) {
        const std::string path = folder.Path() + "\\" + name;
        EXPECT_TRUE(ImageFileExists(path)) << name;
        EXPECT_EQ(ReadFileToString(path), "the bytes of " + name);
        EXPECT_EQ(RefuseToReplace(path, false),
                  path + " exists: name another file, or add --force to replace it");
    }
    const std::string missing = folder.Path() + "\\Łódź 日本.bin";
    EXPECT_FALSE(ImageFileExists(missing));
    EXPECT_EQ(RefuseToReplace(missing, false), "");
    try {
        ReadFileToString(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"" + missing + "\""), std::string::npos)
            << "the full path as named: " << e.what();
    }
}

TEST(UnicodeNames, ASavedFlashAndALogHaveExactlyTheNamesGiven) {
    WideFolder folder;
    const std::string saved = folder.Path() + "\\kopia Łódź 日本.bin";
    SaveWhole(saved, std::string(131072, '\x5A'), false);
    const std::string logged = folder.Path() + "\\dziennik Łódź 日本.jsonl";
    const auto log = DownloadLog::Open(logged);
    ASSERT_NE(log, nullptr);
    log->Append(nlohmann::ordered_json{{"event", "end"}, {"image", "Łódź.bin"}}, "COM3", "");

    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"dziennik Łódź 日本.jsonl", "kopia Łódź 日本.bin"}));
    EXPECT_EQ(ReadFileToString(saved), std::string(131072, '\x5A'));
    const std::string line = ReadFileToString(logged);
    EXPECT_NE(line.find("\"image\":\"Łódź.bin\""), std::string::npos) << line;
}

TEST(UnicodeNames, TextsCrossToUtf16AndBackExactlyOrNotAtAll) {
    for (const std::string& name : Names) {
        EXPECT_EQ(Utf8(Utf16(name)), name);
    }
    EXPECT_EQ(Utf16("Łódź"), L"\x0141\x00F3\x0064\x017A");
    EXPECT_EQ(Utf16("𝄞"), L"\xD834\xDD1E") << "beyond the first plane: a surrogate pair";
    EXPECT_EQ(Utf8(L"a\xD834z"), std::nullopt) << "a lone surrogate has no UTF-8";
    EXPECT_EQ(Utf8(L"a\xDD1E"), std::nullopt);
    EXPECT_THROW(Utf16("caf\xE9.bin"), std::invalid_argument) << "ANSI bytes are not UTF-8";
}
