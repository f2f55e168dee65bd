// lumetra-cli: the download of the window, from a terminal or a script. Its commands are in
// commands/, one file each.
#include "cli/commands/command_line.h"
#include "cli/commands/command_list.h"
#include "link/timing.h"
#include "lumetra/version.h"
#include "utils/translate.h"
#include "utils/utils.h"

int main(int argc, char** argv) {
    lumetra::UseLanguage(lumetra::SystemLanguage());
    lumetra::InitCrcTable();
    lumetra::InitPerfFrequency();
    const std::string version = std::string("lumetra-cli ") + lumetra::kVersion;
    return lumetra::RunCommandLine(lumetra::AllCommands(version), version, argc, argv);
}
