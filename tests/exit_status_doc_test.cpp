// The exit statuses as the man page and the README give them, against the one table that
// lumetra-cli's constants and --help come from.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diagnosis/exit_status.h"

namespace lumetra {
namespace {

std::string ReadText(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A row's text as a sentence of the man page says it: on one line, dashes as roff writes them,
// a capital first (unless it begins with the program's name) and a full stop.
std::string AsManSentence(std::string text) {
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    std::string roff;
    for (const char c : text) {
        roff += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    if (!roff.starts_with("lumetra")) {
        roff[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(roff[0])));
    }
    return roff + ".";
}

TEST(ExitStatusDocs, TheManPageListsEveryRowOfTheTableInItsOrder) {
    const std::string page = ReadText(LUMETRA_CLI_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << LUMETRA_CLI_MAN_PAGE;
    const auto from = page.find(".SH EXIT STATUS\n");
    ASSERT_NE(from, std::string::npos);
    const std::string section = page.substr(from, page.find("\n.SH ", from + 1) - from);
    // ".TP", ".B 2", then the sentence, a line each.
    std::vector<std::pair<int, std::string>> listed;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        std::string status, sentence;
        if (line == ".TP" && std::getline(lines, status) && status.starts_with(".B ") &&
            std::getline(lines, sentence)) {
            listed.emplace_back(std::stoi(status.substr(3)), sentence);
        }
    }
    std::vector<std::pair<int, std::string>> table;
    for (const ExitStatusLine& row : ExitStatusLines(0)) {
        table.emplace_back(row.Status, AsManSentence(row.Text));
    }
    EXPECT_EQ(listed, table) << section;
}

// The README's paragraph on the statuses names each of them with its cause.
TEST(ExitStatusDocs, TheReadmeNamesEveryStatus) {
    const std::string readme = ReadText(LUMETRA_README);
    const auto from = readme.find("The exit status tells scripts what failed:");
    ASSERT_NE(from, std::string::npos);
    std::string paragraph = readme.substr(from, readme.find("\n\n", from) - from);
    for (char& c : paragraph) {
        c = c == '\n' ? ' ' : c;
    }
    std::set<int> statuses;
    for (const ExitStatusLine& row : ExitStatusLines(0)) {
        statuses.insert(row.Status);
    }
    for (const int status : statuses) {
        // "2 the image", "(130 Ctrl-C": a status, then what it stands for.
        bool named = false;
        for (const char* before : {" ", "("}) {
            const std::string head = before + std::to_string(status) + " ";
            for (auto at = paragraph.find(head); at != std::string::npos && !named;
                 at = paragraph.find(head, at + 1)) {
                const char next = paragraph[at + head.size()];
                named = std::isalpha(static_cast<unsigned char>(next)) != 0 || next == '`';
            }
        }
        EXPECT_TRUE(named) << status << " in: " << paragraph;
    }
    // One cause, one status: the destination's file is the image's status.
    EXPECT_NE(paragraph.find("2 the image, or the file of `read` and `--backup`"),
              std::string::npos);
}

}  // namespace
}  // namespace lumetra
