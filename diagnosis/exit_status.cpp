#include "diagnosis/exit_status.h"

#include <cstdio>

#include "diagnosis/exit_status_words.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

struct HelpLine {
    ExitStatus Status;
    unsigned Commands;
    const char* Text;  // nullptr: the row's
};

// A text of the table as this system says it: in its own words where it has them.
const char* Here(ExitStatus status, unsigned commands, const char* text) {
    for (const StatusWords& words : SystemStatusWords()) {
        if (words.Status == status && words.Commands == commands) {
            return words.Text;
        }
    }
    return text;
}

#define LUMETRA_EXIT_STATUS_ROW(name, status, text) ExitStatusLine{name, Here(name, 0, text)},
const std::vector<ExitStatusLine> Rows = {LUMETRA_EXIT_STATUSES(LUMETRA_EXIT_STATUS_ROW)};
#undef LUMETRA_EXIT_STATUS_ROW

#define LUMETRA_EXIT_STATUS_HELP_LINE(name, commands, text) \
    HelpLine{name, commands, Here(name, commands, text)},
const std::vector<HelpLine> HelpLines = {LUMETRA_EXIT_STATUS_HELP(LUMETRA_EXIT_STATUS_HELP_LINE)};
#undef LUMETRA_EXIT_STATUS_HELP_LINE

// The text of the status's first row. The lines of DestinationProblem, which shares its
// number with ImageProblem, have texts of their own.
std::string RowText(ExitStatus status) {
    for (const ExitStatusLine& row : Rows) {
        if (row.Status == status) {
            return row.Text;
        }
    }
    return "";
}

}  // namespace

unsigned CommandOf(const std::string& name) {
    const std::pair<const char*, unsigned> names[] = {
        {"flash", OfFlash},   {"watch", OfWatch},   {"probe", OfProbe}, {"read", OfRead},
        {"verify", OfVerify}, {"doctor", OfDoctor}, {"ports", OfPorts}};
    for (const auto& [typed, mask] : names) {
        if (name == typed) {
            return mask;
        }
    }
    return 0;
}

std::vector<ExitStatusLine> ExitStatusLines(unsigned command) {
    if (command == 0) {
        return Rows;
    }
    std::vector<ExitStatusLine> lines;
    for (const HelpLine& line : HelpLines) {
        if ((line.Commands & command) != 0) {
            lines.push_back({line.Status, line.Text != nullptr ? line.Text : RowText(line.Status)});
        }
    }
    return lines;
}

std::string ExitStatusHelp(unsigned command) {
    std::string help = Tr("Exit status:");
    for (const ExitStatusLine& line : ExitStatusLines(command)) {
        char number[8];
        std::snprintf(number, sizeof number, "%3d  ", static_cast<int>(line.Status));
        help += "\n" + std::string(number);
        // The table's texts are English, as the man page and scripts read them.
        for (const char c : Translated(line.Text, CurrentLanguage())) {
            // A continued line starts under the text.
            help += c == '\n' ? std::string("\n     ") : std::string(1, c);
        }
    }
    return help;
}

}  // namespace lumetra
