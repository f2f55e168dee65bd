#include "diagnosis/exit_status.h"

#include <cstdio>
#include <vector>

namespace lumetra {

namespace {

#define LUMETRA_EXIT_STATUS_LINE(name, status, text) ExitStatusLine{name, text},
const std::vector<ExitStatusLine> Table = {LUMETRA_EXIT_STATUSES(LUMETRA_EXIT_STATUS_LINE)};
#undef LUMETRA_EXIT_STATUS_LINE

const char* TableText(ExitStatus status) {
    for (const ExitStatusLine& line : Table) {
        if (line.Status == status) {
            return line.Text;
        }
    }
    return "";
}

}  // namespace

std::string ExitStatusHelp(std::initializer_list<ExitStatusLine> lines) {
    const std::vector<ExitStatusLine> shown =
        lines.size() == 0 ? Table : std::vector<ExitStatusLine>(lines);
    std::string help = "Exit status:";
    for (const ExitStatusLine& line : shown) {
        char number[8];
        std::snprintf(number, sizeof number, "%3d  ", static_cast<int>(line.Status));
        help += "\n" + std::string(number);
        for (const char* c = line.Text != nullptr ? line.Text : TableText(line.Status); *c != '\0';
             ++c) {
            // A continued line starts under the text.
            help += *c == '\n' ? std::string("\n     ") : std::string(1, *c);
        }
    }
    return help;
}

}  // namespace lumetra
