// lumetra-cli on Windows: the command line comes in UTF-16 (wmain), as the person typed it, and
// goes on in UTF-8; the narrow argv would have passed each name through the ANSI code page,
// which turns a letter it lacks into another (Łódź.bin into Lódz.bin: another file). The
// console is asked to show UTF-8 for as long as the program runs.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands/command_line.h"
#include "cli/commands/command_list.h"
#include "diagnosis/exit_status.h"
#include "link/timing.h"
#include "lumetra/version.h"
#include "utils/translate.h"
#include "utils/utils.h"
#include "utils/wide_text_win32.h"

namespace {

// The console's output code page, UTF-8 until the program ends, then the one it had: the
// console outlives the program and belongs to the shell that started it.
class Utf8Console {
  public:
    Utf8Console() : Saved(::GetConsoleOutputCP()) {
        if (Saved != 0 && Saved != CP_UTF8) {
            ::SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~Utf8Console() {
        if (Saved != 0 && Saved != CP_UTF8) {
            ::SetConsoleOutputCP(Saved);
        }
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

  private:
    UINT Saved;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const Utf8Console console;
    lumetra::UseLanguage(lumetra::SystemLanguage());
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        auto argument = lumetra::Utf8(argv[i]);
        if (!argument) {
            // A name Windows holds but no UTF-8 can: no other file is used in its place.
            std::fprintf(stderr, "%s\n",
                         lumetra::Tr("error: argument {number} holds a character that is not "
                                     "Unicode text (a lone surrogate): rename the file, or name "
                                     "it another way",
                                     {{"number", std::to_string(i)}})
                             .c_str());
            return lumetra::Usage;
        }
        arguments.push_back(std::move(*argument));
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }

    lumetra::UseLanguage(lumetra::SystemLanguage());
    lumetra::InitCrcTable();
    lumetra::InitPerfFrequency();
    const std::string version = std::string("lumetra-cli ") + lumetra::kVersion;
    return lumetra::RunCommandLine(lumetra::AllCommands(version), version, argc, pointers.data());
}
