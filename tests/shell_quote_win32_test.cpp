// The retry command as cmd.exe runs it: pasted at its prompt (cmd /s /c runs a line as typed
// there), the program in a folder with spaces gets every word as it was given, %PATH% and all.
// The program is print_args.exe, built beside this test, which reads its command line with the
// same C runtime as lumetra-cli.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/win32_fixtures.h"
#include "utils/shell_quote.h"
#include "utils/wide_text_win32.h"

using namespace lumetra;
using namespace lumetra::test;
namespace fs = std::filesystem;

namespace {

// Runs `line` as cmd.exe would run it typed at its prompt; the exit status, or -1.
int RunInCmd(const std::string& line) {
    std::wstring command = Utf16("cmd.exe /s /c \"" + line + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return -1;
    }
    ::WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

std::vector<std::string> WordsWritten(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> words;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != text.npos; start = end + 1) {
        words.push_back(text.substr(start, end - start));
    }
    return words;
}

}  // namespace

TEST(ShellQuoteWin32, CmdGivesTheProgramEveryWordAsItWasGiven) {
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof self);
    const fs::path folder = fs::temp_directory_path() / UniqueName("lumetra quote ");
    fs::create_directories(folder / "Program Files (x86) & 100%");
    const fs::path program = folder / "Program Files (x86) & 100%" / "print args.exe";
    fs::copy_file(fs::path(self).parent_path() / "print_args.exe", program);
    const fs::path out = folder / "args.bin";
    ::SetEnvironmentVariableA("LUMETRA_ARGS_OUT", out.string().c_str());

    const std::vector<std::string> words = {
        "flash",
        "--port",
        "COM3",
        "a %PATH% b.bin",
        "%PATH:~0,3%",
        "100%",
        "%",
        "%%",
        "say \"hi\"",
        "a\\\"b",
        "C:\\my dir\\",
        "$HOME",
        "`x` #1",
        "it's",
        "&|<>^()",
        "a,b;c=d",
        "",
        "--",
        "!PATH!",
        "x\\\\",
        "kopia Łódź 日本.bin",
    };
    std::vector<std::string> line = {program.string()};
    line.insert(line.end(), words.begin(), words.end());
    const std::vector<ShellLine> lines = ShellCommands(line);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].Shell, "cmd.exe");
    EXPECT_EQ(RunInCmd(lines[0].Line), 0) << lines[0].Line;
    EXPECT_EQ(WordsWritten(out), words) << lines[0].Line;

    // PowerShell's line is cmd's words in its own quotes, after the call operator.
    ASSERT_EQ(lines[1].Shell, "PowerShell");
    EXPECT_EQ(
        lines[1].Line.rfind("& '" + program.string() + "' flash --port COM3 'a %PATH% b.bin'", 0),
        0u)
        << lines[1].Line;
    ::SetEnvironmentVariableA("LUMETRA_ARGS_OUT", nullptr);
    fs::remove_all(folder);
}
