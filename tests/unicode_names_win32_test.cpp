// Names with letters beyond any ANSI code page, on Windows: each names its own file, for
// reading an image, writing a saved flash (its new file beside it, then the file) and appending
// to a log. With a narrow call, Łódź.bin would open Lódz.bin beside it.
#include <gtest/gtest.h>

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
        try {
            SavedFile::Reserve(path, false, 16);
            ADD_FAILURE() << "a place was taken over " << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + " exists: name another file, or add --force to replace it");
        }
    }
    const std::string missing = folder.Path() + "\\Łódź 日本.bin";
    EXPECT_FALSE(ImageFileExists(missing));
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
    auto place = SavedFile::Reserve(saved, false, 131072);
    const std::vector<std::string> reserved = folder.Names();
    ASSERT_EQ(reserved.size(), 1u);
    EXPECT_EQ(reserved[0].rfind("kopia Łódź 日本.bin.", 0), 0u) << "the new file beside it";
    place->Keep(std::string(131072, '\x5A'));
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
    EXPECT_EQ(Utf16("caf\xE9.bin"), L"caf\xFFFD.bin") << "a byte of a code page is no letter";
}

namespace {

struct CliRun {
    DWORD status = 0;
    std::string output;  // standard output and standard error, as written
};

// lumetra-cli.exe, built beside this test, started with `arguments` as Windows passes them: in
// UTF-16, as a person typed them or a program gave them.
CliRun RunCli(const std::wstring& arguments, const std::string& folder) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
    const std::wstring program = self.substr(0, self.rfind(L'\\')) + L"\\..\\cli\\lumetra-cli.exe";
    const std::string outputFile = folder + "\\output.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE output = ::CreateFileW(Utf16(outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + program + L"\" " + arguments;
    CliRun run;
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          Utf16(folder).c_str(), &startup, &process)) {
        ::CloseHandle(output);
        run.status = 0xFFFFFFFF;
        return run;
    }
    ::WaitForSingleObject(process.hProcess, 60000);
    ::GetExitCodeProcess(process.hProcess, &run.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(output);
    run.output = ReadFileToString(outputFile);
    ::DeleteFileW(Utf16(outputFile).c_str());
    return run;
}

}  // namespace

// The command line reaches lumetra-cli.exe in UTF-16: the image named is the one checked, and
// what it writes carries the name in UTF-8.
TEST(UnicodeNames, LumetraCliTakesTheNameAsTypedAndSaysItInUtf8) {
    WideFolder folder;
    folder.Write("Łódź.bin", std::string(131072, 'x'));
    folder.Write("Lódz.bin", std::string(100, 'x'));
    const CliRun run = RunCli(L"doctor \"\x0141\x00F3\x0064\x017A.bin\"", folder.Path());
    EXPECT_NE(run.output.find("Łódź.bin holds 131,072 bytes, as the loader takes them"),
              std::string::npos)
        << run.output;
}

// A name with half a surrogate pair has no UTF-8: refused as a usage error before any port is
// looked at, never used in a converted form.
TEST(UnicodeNames, LumetraCliRefusesANameThatIsNotUnicode) {
    WideFolder folder;
    const CliRun run = RunCli(L"flash --port COM7 \"half \xD800 a pair.bin\"", folder.Path());
    EXPECT_EQ(run.status, 1u) << run.output;
    EXPECT_NE(run.output.find("argument 4 holds a character that is not Unicode text"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("COM7"), std::string::npos) << run.output;
}

// Letters beyond ASCII in the window's history and the port names: one letter in either case,
// and no byte of a letter taken for another (an upper-cased UTF-8 byte would break the name).
TEST(UnicodeNames, CaseIsThatOfTheLettersNotOfTheirBytes) {
    EXPECT_TRUE(SameTextIgnoringCase("C:\\ŁÓDŹ 日本.BIN", "c:\\łódź 日本.bin"));
    EXPECT_FALSE(SameTextIgnoringCase("C:\\Łódź.bin", "C:\\Lódz.bin"));
    EXPECT_EQ(UpperCase("kopia łódź 日本 ü.bin"), "KOPIA ŁÓDŹ 日本 Ü.BIN");
    EXPECT_TRUE(LessIgnoringCase("ábc", "ABD"));
}
