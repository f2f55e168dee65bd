/*
 * Checks that settings survive in a text file laid out like a registry export, including when that
 * file is damaged, out of reach, shared or half written. The fixture gives each test a folder of
 * its own and points XDG_CONFIG_HOME into it, so the stores a test opens share one file, which the
 * test also reads and writes directly. Opening a new store between a write and a read shows that
 * the value went through the file. Tests that lower their rights or limit the file size do so in a
 * forked child, whose result comes back through a pipe while the parent examines what is left on
 * disk.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "settings/history_format.h"
#include "settings/settings_store.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

const std::string kWindow = "window";
// Ends in a bracket and a line feed. The damaged files below rely on this: they cut off two
// characters to lose the bracket, or one to lose just the line feed.
const std::string kKeyLine = "[HKEY_CURRENT_USER\\Software\\Orlenda\\Lumetra\\window]\n";

// Sets an environment variable for the life of the object; nullptr unsets it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before Set runs, because setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

  private:
    void Set(const char* value) {
        if (value != nullptr) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    // Empty when the variable was not set, which the destructor restores by unsetting it; a
    // variable set to an empty text is kept apart from that.
    std::optional<std::string> old_;
};

// Binary mode keeps CR and zero bytes as they are. A file that cannot be opened reads as an empty
// string.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteWhole(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // store opened next sees the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified. Sorted, "Lumetra.reg" comes before any name that continues
    // it, so the tests can expect it at index 0.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process and hands back what it returned and how the child ended.
struct ChildResult {
    std::string output;
    int status = 0;
};

// The child works on a copy of the process, so changed rights, signal handlers, limits and store
// objects end with it. Only the returned text, the exit status and changes on disk reach the
// parent.
ChildResult RunInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string output;
        // An exception must not leave the child's branch: it would unwind into the test runner,
        // and two processes would go on running tests.
        try {
            output = body();
        } catch (const std::exception& error) {
            output = std::string("exception: ") + error.what();
        }
        // The child leaves through _exit, which runs no destructors; the fixture's would delete
        // the folder the parent still has to examine. The exit code is 0 only if the whole text
        // was written.
        const ssize_t n = ::write(fds[1], output.data(), output.size());
        ::_exit(n == static_cast<ssize_t>(output.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    ChildResult result;
    char buffer[4096];
    // Reading ends when no process holds the write end any more, which is why the parent closed
    // its own first. Waiting comes after reading, since a child with more text than the pipe holds
    // would block. A child killed by a signal leaves its text empty and shows in status.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal. The folder it makes is open to its owner alone, which matters to
        // the tests that switch to another user.
        char pattern[] = "/tmp/lumetra-settings-XXXXXX";
        root_ = ::mkdtemp(pattern);
        // The "config" folder is only named here, not made: creating it is left to the store.
        config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_ / "config").c_str());
    }
    ~SettingsTest() override { fs::remove_all(root_); }

    fs::path Folder() const { return root_ / "config" / "Orlenda"; }
    fs::path File() const { return Folder() / "Lumetra.reg"; }

    static std::unique_ptr<TSettingsStore> Open() { return CreateSettingsStore(SettingsKey); }

    // The file with the one key of the window and these value lines.
    void WriteValues(const std::string& lines) const {
        WriteWhole(File(), "REGEDIT4\n\n" + kKeyLine + lines);
    }

    fs::path root_;
    // Held by pointer because the variable can be set only after the constructor body has made
    // root_.
    std::unique_ptr<ScopedEnv> config_;
};

// What a read gives, in one text: the value, or "error: " and the message.
std::string ReadAsInteger(TSettingsStore& store, const std::string& name) {
    try {
        // -999 and "(default)" are stored by no test, so a default can be told from a stored
        // value.
        return std::to_string(store.ReadInteger(kWindow, name, -999));
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
}

std::string ReadAsString(TSettingsStore& store, const std::string& name) {
    try {
        return store.ReadString(kWindow, name, "(default)");
    } catch (const std::runtime_error& error) {
        return std::string("error: ") + error.what();
    }
}

}  // namespace

TEST_F(SettingsTest, CreateMakesThePrivateFolderAndAFileWithOnlyTheHeader) {
    auto store = Open();
    EXPECT_EQ(ReadWhole(File()), "REGEDIT4\n\n");
    // Masking with perms::all leaves the nine permission bits: 0700 is expected for the folder and
    // 0600 for the file.
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(store->ReadInteger(kWindow, "top", 17), 17);

    // An existing file, even one that cannot be parsed, is left as it is.
    WriteWhole(File(), "garbage\n");
    store = Open();
    EXPECT_EQ(ReadWhole(File()), "garbage\n");
}

TEST_F(SettingsTest, TheFileLivesInHomeConfigWhenXdgConfigHomeIsUnsetEmptyOrRelative) {
    // The cast gives the list one element type; a bare nullptr beside the literals would leave it
    // undeducible.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        const fs::path home = root_ / "home";
        ScopedEnv homeEnv("HOME", home.c_str());
        // Hides the fixture's value for this round. Locals are destroyed in reverse order, so that
        // value is back before the next round starts.
        ScopedEnv configEnv("XDG_CONFIG_HOME", value);
        auto store = Open();
        store->WriteInteger(kWindow, "top", 5);
        EXPECT_EQ(ReadWhole(home / ".config" / "Orlenda" / "Lumetra.reg"),
                  "REGEDIT4\n\n" + kKeyLine + "\"top\"=dword:00000005\n\n")
            << (value ? value : "unset");
        // Removed each time, so that every round has to create the folders and the file anew.
        fs::remove_all(home);
    }
}

TEST_F(SettingsTest, WithoutAnyConfigurationFolderReadsGiveDefaultsAndWritesSayWhy) {
    ScopedEnv homeEnv("HOME", nullptr);
    ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    // Creating the store succeeds even with no place for a file; the problem is reported by the
    // first write.
    auto store = Open();
    EXPECT_EQ(store->ReadString(kWindow, "com", "x"), "x");
    try {
        store->WriteString(kWindow, "com", "QZ01");
        FAIL() << "the write did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Cannot save the settings: neither XDG_CONFIG_HOME nor HOME names a folder.");
    }
}

TEST_F(SettingsTest, TheFileReadsAsARegistryExport) {
    auto store = Open();
    store->WriteInteger(kWindow, "top", 120);
    // A dword holds the two's complement of the number: -8 is 0xfffffff8.
    store->WriteInteger(kWindow, "left", -8);
    store->WriteString(kWindow, "com", "QZ01");
    store->WriteString(kWindow, "osdownloaded", "/home/a/os.bin\r\n");
    // The backslash and the quote get a backslash in front and the tab becomes \x09, while 0x7f
    // and the bytes above it go out raw. A CR or LF, as in the value before, becomes \r or \n, so
    // a value cannot break its line.
    store->WriteString(kWindow, "lastosdownloaded", "C:\\\"odd\"\t\x7f\xe9t\xc3\xa9.bin");
    EXPECT_EQ(ReadWhole(File()),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Orlenda\\Lumetra\\window]\n"
              "\"top\"=dword:00000078\n"
              "\"left\"=dword:fffffff8\n"
              "\"com\"=\"QZ01\"\n"
              "\"osdownloaded\"=\"/home/a/os.bin\\r\\n\"\n"
              "\"lastosdownloaded\"=\"C:\\\\\\\"odd\\\"\\x09\\x7f\xe9t\xc3\xa9.bin\"\n"
              "\n");
}

TEST_F(SettingsTest, ValuesOfBothTypesRoundTripThroughTheFile) {
    for (const std::int32_t value : {0, 1, 120, -1, -120, INT_MAX, INT_MIN}) {
        Open()->WriteInteger(kWindow, "top", value);
        EXPECT_EQ(Open()->ReadInteger(kWindow, "top", 7), value);
    }

    std::string everyByte;
    // Starts at 1 because a zero byte ends a text; the last case of the table covers that, with an
    // explicit length that keeps the zero in the literal.
    for (int c = 1; c < 256; ++c) {
        everyByte += static_cast<char>(c);
    }
    const struct {
        std::string written, read;
    } texts[] = {
        {"", ""},
        {"QZ01", "QZ01"},
        {"/home/a/os.bin\r\n/home/a/b.bin\r\n", "/home/a/os.bin\r\n/home/a/b.bin\r\n"},
        {"\"quoted\" \\back\\slashes\\", "\"quoted\" \\back\\slashes\\"},
        {"  blanks around  ", "  blanks around  "},
        {"[not a key]\n\"x\"=dword:00000001\n", "[not a key]\n\"x\"=dword:00000001\n"},
        {everyByte, everyByte},
        // A registry text ends at its first zero byte.
        {std::string("before\0after", 12), "before"},
    };
    for (const auto& text : texts) {
        Open()->WriteString(kWindow, "lastosdownloaded", text.written);
        EXPECT_EQ(Open()->ReadString(kWindow, "lastosdownloaded", "x"), text.read);
        // The value lines stay one line each, whatever the text holds.
        const std::string file = ReadWhole(File());
        // The six are the header, the blank line after it, the key, "top" left over from the loop
        // above, the text itself and the closing blank line.
        EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 6);
    }
}

TEST_F(SettingsTest, MissingKeySectionOrValueYieldsTheDefaultAndAReadCreatesNothing) {
    ScopedEnv configEnv("XDG_CONFIG_HOME", (root_ / "never-made").c_str());
    {
        // The folder and the file are gone again after Create made them.
        auto store = CreateSettingsStore(SettingsKey);
        // Deleted while the store is still in use, so the reads below meet a missing folder and
        // must not make it again.
        fs::remove_all(root_ / "never-made");
        EXPECT_EQ(store->ReadInteger(kWindow, "top", 33), 33);
        EXPECT_EQ(store->ReadString(kWindow, "com", "d"), "d");
        EXPECT_FALSE(fs::exists(root_ / "never-made"));
    }
    const fs::path file = root_ / "never-made" / "Orlenda" / "Lumetra.reg";
    // In turn: an empty file, a header alone, the value in the parent key, the values in a sibling
    // key, and the right key with another value. None of these near matches may count.
    for (const std::string& text : std::vector<std::string>{
             "",
             "REGEDIT4\n\n",
             "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orlenda\\Lumetra]\n\"top\"=dword:"
             "00000001\n",
             "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orlenda\\Lumetra\\other]\n"
             "\"top\"=dword:00000001\n\"com\"=\"QZ01\"\n",
             "REGEDIT4\n\n" + kKeyLine + "\"width\"=dword:00000001\n",
         }) {
        WriteWhole(file, text);
        auto store = CreateSettingsStore(SettingsKey);
        EXPECT_EQ(store->ReadInteger(kWindow, "top", 33), 33) << text;
        EXPECT_EQ(store->ReadString(kWindow, "com", "d"), "d") << text;
        EXPECT_EQ(ReadWhole(file), text);
    }
}

TEST_F(SettingsTest, AnIntegerStoredAsTextIsConvertedOrGivesTheDefault) {
    // Hexadecimal may start with $, x or 0x, after an optional sign and leading blanks. Decimal
    // numbers must fit 32 signed bits, but hexadecimal ones may fill all 32: $FFFFFFFF is -1 and
    // $100000000 gives the default. Anything after the digits, even a blank, gives the default
    // too, except that a zero byte ends the text, so 12\x00junk is 12.
    const struct {
        const char* stored;  // as it stands between the quotes in the file
        std::int32_t read;   // -999 is the default
    } cases[] = {
        {"120", 120},
        {"$78", 120},
        {"abc", -999},
        {"x78", 120},
        {"X78", 120},
        {"0x78", 120},
        {"0X7f", 127},
        {"   -12", -12},
        {"\\x09+7", 7},
        {"-$78", -120},
        {"+0x1F", 31},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -999},
        {"-2147483649", -999},
        {"$FFFFFFFF", -1},
        {"$100000000", -999},
        {"99999999999999999999", -999},
        {"", -999},
        {"12 ", -999},
        {"- 12", -999},
        {"--12", -999},
        {"+", -999},
        {"$", -999},
        {"0x", -999},
        {"$12G", -999},
        {"1.5", -999},
        {"12abc", -999},
        {"12\\x00junk", 12},
    };
    for (const auto& c : cases) {
        WriteValues(std::string("\"top\"=\"") + c.stored + "\"\n");
        auto store = Open();
        // Compared as text, so that a read that raised fails with its message instead of ending
        // the table early.
        EXPECT_EQ(ReadAsInteger(*store, "top"), std::to_string(c.read)) << c.stored;
    }
}

TEST_F(SettingsTest, AnIntegerWrittenOverATextStaysATextAndOtherwiseIsADword) {
    // The type already stored decides the form: a text stays a text, even an empty one, and the
    // name keeps its spelling "TOP". A dword, another type such as hex, or a missing value gives a
    // dword, where -120 is ffffff88.
    const struct {
        std::string before, after;
    } cases[] = {
        {"\"top\"=\"abc\"\n", "\"top\"=\"-120\"\n"},
        {"\"top\"=\"$78\"\n", "\"top\"=\"-120\"\n"},
        {"\"TOP\"=\"\"\n", "\"TOP\"=\"-120\"\n"},
        {"\"top\"=dword:00000001\n", "\"top\"=dword:ffffff88\n"},
        {"\"top\"=hex:01,02\n", "\"top\"=dword:ffffff88\n"},
        {"", "\"top\"=dword:ffffff88\n"},
    };
    for (const auto& c : cases) {
        WriteValues(c.before);
        Open()->WriteInteger(kWindow, "top", -120);
        EXPECT_EQ(ReadWhole(File()), "REGEDIT4\n\n" + kKeyLine + c.after + "\n") << c.before;
        EXPECT_EQ(Open()->ReadInteger(kWindow, "top", 0), -120);
    }
}

TEST_F(SettingsTest, ATextReadOfADwordIsAReadErrorForThatValueAloneUntilTextIsWritten) {
    // The two reads are not symmetrical: an integer read converts a text, but a text read of a
    // number raises instead of giving the default.
    WriteValues("\"com\"=dword:00000001\n\"lastosdownloaded\"=\"os.bin\"\n");
    auto store = Open();
    EXPECT_EQ(ReadAsString(*store, "com"), "error: Cannot read the setting \"com\" in \"" +
                                               File().string() +
                                               "\": it holds a number (dword), not a text.");
    EXPECT_EQ(ReadAsString(*store, "lastosdownloaded"), "os.bin");
    EXPECT_EQ(ReadAsInteger(*store, "com"), "1");

    // Writing changes the type in place: "com" keeps its position before "lastosdownloaded" in the
    // file.
    store->WriteString(kWindow, "com", "QZ01");
    EXPECT_EQ(ReadAsString(*store, "com"), "QZ01");
    EXPECT_EQ(ReadWhole(File()),
              "REGEDIT4\n\n" + kKeyLine + "\"com\"=\"QZ01\"\n\"lastosdownloaded\"=\"os.bin\"\n\n");
}

TEST_F(SettingsTest, TheHistoryIsEntriesEachFollowedByCrLf) {
    // The break after each entry is what tells no entries (an empty text) from one empty entry (a
    // lone CR LF).
    const struct {
        TStringList entries;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"A", "B"}, "A\r\nB\r\n"},
        {{"A", "", "B"}, "A\r\n\r\nB\r\n"},
        {{""}, "\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryToText(c.entries), c.text);
        EXPECT_EQ(HistoryFromText(c.text), c.entries);
    }

    // An empty history is stored as an empty text, not left out.
    Open()->WriteString(kWindow, "osdownloaded", HistoryToText({}));
    EXPECT_EQ(ReadWhole(File()), "REGEDIT4\n\n" + kKeyLine + "\"osdownloaded\"=\"\"\n\n");
    EXPECT_EQ(Open()->ReadString(kWindow, "osdownloaded", "x"), "");
}

TEST(HistoryFormat, EntriesEndAtEveryKindOfLineBreak) {
    // CR LF counts as one break, any other CR or LF as a break of its own. In "A\r\r\nB\r\n" the
    // first CR ends A, the CR LF after it ends an empty entry and the last one ends B. A break at
    // the very end adds no entry, and a last line without one still counts.
    const struct {
        std::string text;
        TStringList entries;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\nB\n", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},
        {"A\n\nB", {"A", "", "B"}},
        {"A\r\rB", {"A", "", "B"}},
        {"A\n\rB", {"A", "", "B"}},
        {"A\r\r\nB\r\n", {"A", "", "B"}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryFromText(c.text), c.entries) << testing::PrintToString(c.text);
    }
}

TEST_F(SettingsTest, AGarbledFileCostsOnlyTheValuesThatCannotBeRead) {
    const std::string good = "\"top\"=dword:00000078\n\"com\"=\"QZ01\"\n";
    // A damaged line gives a read error only if its name can still be made out: "com"="QZ0 is an
    // error, but "co is no value at all and gives the default. Without a readable key line the
    // values belong to no key, so both give defaults. In the edited file key and value names match
    // in any case, and the repeated key overrides the first: "TOP" with 0x78 wins over 1.
    const struct {
        const char* what;
        std::string text;
        std::string top, com;  // "error" stands for a read error, -999 and (default) for defaults
    } cases[] = {
        {"cut inside a text", "REGEDIT4\n\n" + kKeyLine + "\"top\"=dword:00000078\n\"com\"=\"QZ0",
         "120", "error"},
        {"cut inside a dword",
         "REGEDIT4\n\n" + kKeyLine + "\"com\"=\"QZ01\"\n\"top\"=dword:0000007", "error", "QZ01"},
        {"cut inside a name", "REGEDIT4\n\n" + kKeyLine + "\"top\"=dword:00000078\n\"co", "120",
         "(default)"},
        {"cut inside the key", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orl", "-999",
         "(default)"},
        {"cut inside the header", "REGED", "-999", "(default)"},
        {"a key without its bracket",
         "REGEDIT4\n\n" + kKeyLine.substr(0, kKeyLine.size() - 2) + "\n" + good, "-999",
         "(default)"},
        {"an unknown escape",
         "REGEDIT4\n\n" + kKeyLine + "\"top\"=dword:00000078\n\"com\"=\"C:\\os\"\n", "120",
         "error"},
        {"a short \\x escape", "REGEDIT4\n\n" + kKeyLine + "\"top\"=\"1\\x4\"\n\"com\"=\"QZ01\"\n",
         "error", "QZ01"},
        {"something after the text",
         "REGEDIT4\n\n" + kKeyLine + "\"top\"=dword:00000078\n\"com\"=\"QZ\"01\n", "120", "error"},
        {"no equals sign", "REGEDIT4\n\n" + kKeyLine + "\"top\" dword:00000078\n\"com\"=\"QZ01\"\n",
         "error", "QZ01"},
        {"another type",
         "REGEDIT4\n\n" + kKeyLine + "\"top\"=hex:78,00,00,00\n\"com\"=hex(2):51,00\n", "error",
         "error"},
        {"binary noise",
         std::string("\x00\xff\x1b[\"\n\"top\"\x00=\n\"com\"=dword:", 20) + "\n" + kKeyLine + good,
         "120", "QZ01"},
        {"Windows line ends, blanks, comments and a later key repeated",
         "REGEDIT4\r\n\r\n; saved by hand\r\n  " + kKeyLine.substr(0, kKeyLine.size() - 1) +
             "  \r\n\"top\" = "
             "dword:00000001\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"com\"=\"no\"\r\n" +
             "[hkey_current_user\\software\\orlenda\\lumetra\\WINDOW]\r\n\"TOP\"=DWORD:00000078\r\n"
             "\"Com\"=\"QZ01\"\r\n",
         "120", "QZ01"},
    };
    for (const auto& c : cases) {
        WriteWhole(File(), c.text);
        auto store = Open();
        const auto brief = [](const std::string& read) {
            // rfind with position 0 can match only at the start, so it tests for a prefix. A
            // message with any other beginning passes through unchanged and fails the comparison.
            return read.rfind("error: Cannot read the setting", 0) == 0 ? "error" : read;
        };
        EXPECT_EQ(brief(ReadAsInteger(*store, "top")), c.top) << c.what;
        EXPECT_EQ(brief(ReadAsString(*store, "com")), c.com) << c.what;

        // The next save writes a clean file with every value that could be read.
        store->WriteInteger(kWindow, "width", 300);
        const std::string saved = ReadWhole(File());
        EXPECT_EQ(saved.rfind("REGEDIT4\n\n", 0), 0u) << c.what;
        EXPECT_EQ(saved.find('\r'), std::string::npos) << c.what;
        EXPECT_EQ(store->ReadInteger(kWindow, "width", 0), 300) << c.what;
        // The save drops lines that could not be read, so only a value that was readable or
        // missing before must give the same answer again.
        if (c.top != "error") {
            EXPECT_EQ(ReadAsInteger(*store, "top"), c.top) << c.what;
        }
        if (c.com != "error") {
            EXPECT_EQ(ReadAsString(*store, "com"), c.com) << c.what;
        }
        // A value that could not be read is gone; the next write of it succeeds.
        EXPECT_EQ(ReadAsString(*store, "com").rfind("error", 0), std::string::npos) << c.what;
        EXPECT_EQ(ReadAsInteger(*store, "top").rfind("error", 0), std::string::npos) << c.what;
    }
}

TEST_F(SettingsTest, AFileWithLinesItCannotReadIsKeptBesideTheNewOneBeforeASaveReplacesIt) {
    const std::string good = "\"top\"=dword:00000078\n\"com\"=\"QZ01\"\n";
    std::string utf16 = "\xff\xfe";
    // Builds UTF-16 in little-endian order: the mark ff fe, then each ASCII character followed by
    // a zero byte.
    for (const char c : "Windows Registry Editor Version 5.00\r\n\r\n" + kKeyLine + good) {
        utf16 += c;
        utf16 += '\0';
    }
    // One line that cannot be understood is enough for a copy, including a sound value that stands
    // before any key. Comments, blank lines and CR LF are understood and lead to none.
    const struct {
        const char* what;
        std::string text;
        bool kept;
    } cases[] = {
        {"random bytes", std::string("\x8f\x00\xff\x1bGIF89a\x01\n\x02\xfe\r\x7f", 16), true},
        {"an export saved as UTF-16", utf16, true},
        {"a key without its bracket",
         "REGEDIT4\n\n" + kKeyLine.substr(0, kKeyLine.size() - 2) + "\n" + good, true},
        {"a value cut short", "REGEDIT4\n\n" + kKeyLine + good + "\"left\"=dword:0000", true},
        {"a value outside any key", "REGEDIT4\n\n" + good + kKeyLine, true},
        {"a file the window saved", "REGEDIT4\n\n" + kKeyLine + good + "\n", false},
        {"comments, blank lines and Windows line ends",
         "REGEDIT4\r\n\r\n; by hand\r\n" + kKeyLine + "\r\n\r\n\"top\"=dword:00000078\r\n", false},
        {"an empty file", "", false},
    };
    for (const auto& c : cases) {
        // Starts each case with an empty folder, so that copies from the case before are not
        // counted.
        fs::remove_all(Folder());
        WriteWhole(File(), c.text);
        auto store = Open();
        // The window found nothing it could use and saves its own values when it closes.
        for (const char* name : {"top", "width", "left", "height"}) {
            // Seven saves follow one another, and only the first meets the damaged file. The
            // folder must still end up with a single copy, and that copy must hold the original
            // bytes.
            store->WriteInteger(kWindow, name, 50);
        }
        for (const char* name : {"osdownloaded", "lastosdownloaded", "com"}) {
            store->WriteString(kWindow, name, "");
        }
        EXPECT_EQ(store->ReadInteger(kWindow, "top", 0), 50) << c.what;

        const auto entries = FolderEntries(Folder());
        ASSERT_EQ(entries.size(), c.kept ? 2u : 1u) << c.what;
        EXPECT_EQ(entries[0], "Lumetra.reg") << c.what;
        if (c.kept) {
            EXPECT_EQ(entries[1].rfind("Lumetra.reg.unreadable-", 0), 0u) << entries[1];
            EXPECT_EQ(ReadWhole(Folder() / entries[1]), c.text) << c.what;
            // The copy holds the same settings, so it is expected to be as private as the file
            // itself, mode 0600.
            EXPECT_EQ(fs::status(Folder() / entries[1]).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

TEST_F(SettingsTest, AFileThatCannotBeOpenedIsNeitherReadNorReplaced) {
    WriteValues("\"top\"=dword:00000078\n");
    const std::string old = ReadWhole(File());
    // Only the file is out of reach: the folders are open to anyone, the file to its owner.
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "config", fs::perms::all);
    // Anyone may write to the folder, so a rename could replace the file even for a user who
    // cannot open it. That is the outcome the test rules out.
    fs::permissions(Folder(), fs::perms::all);
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
    const ChildResult denied = RunInChild([&] {
        // Root passes permission checks, so the child gives up its rights first. The order
        // matters: once setuid has run, the process may no longer change its groups.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return std::string("cannot become nobody");
        }
        auto store = Open();
        std::string result;
        for (const auto& use : std::vector<std::function<void()>>{
                 [&] { store->ReadInteger(kWindow, "top", 0); },
                 [&] { store->WriteInteger(kWindow, "top", 0); },
             }) {
            try {
                use();
                result += "went through; ";
            } catch (const std::runtime_error&) {
                result += "raised; ";
            }
        }
        return result;
    });
    fs::permissions(Folder(), fs::perms::owner_all);
    // The read raises as well and does not hand out its default of 0, unlike a read of a file that
    // is missing.
    EXPECT_EQ(denied.output, "raised; raised; ");
    EXPECT_EQ(ReadWhole(File()), old);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Lumetra.reg"});
}

TEST_F(SettingsTest, AFileCutAtAnyByteGivesEachValueWholeMissingOrAsAReadError) {
    const std::string whole = "REGEDIT4\n\n" + kKeyLine +
                              "\"top\"=dword:00000078\n"
                              "\"com\"=\"QZ01\"\n"
                              "\"osdownloaded\"=\"/a\\r\\n/b\\r\\n\"\n"
                              "\"left\"=dword:fffffff8\n";
    // Runs from the empty file to the uncut one. A cut such as dword:0000007 must never be read as
    // the number 7: what is allowed is the full value, the default or an error.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        WriteWhole(File(), whole.substr(0, length));
        auto store = Open();
        const auto isOneOf = [](const std::string& read,
                                std::initializer_list<std::string> allowed) {
            return read.rfind("error: ", 0) == 0 ||
                   std::find(allowed.begin(), allowed.end(), read) != allowed.end();
        };
        EXPECT_TRUE(isOneOf(ReadAsInteger(*store, "top"), {"120", "-999"})) << length;
        EXPECT_TRUE(isOneOf(ReadAsInteger(*store, "left"), {"-8", "-999"})) << length;
        EXPECT_TRUE(isOneOf(ReadAsString(*store, "com"), {"QZ01", "(default)"})) << length;
        EXPECT_TRUE(isOneOf(ReadAsString(*store, "osdownloaded"), {"/a\r\n/b\r\n", "(default)"}))
            << length;
    }
}

TEST_F(SettingsTest, TwoStoresWritingOneAfterTheOtherLeaveTheValuesOfTheLast) {
    auto first = Open();
    auto second = Open();
    // Each write changes its value in what the file holds at that moment.
    first->WriteInteger(kWindow, "top", 1);
    second->WriteInteger(kWindow, "left", 2);
    // The first store never saw "left" being written, so it keeps that value only by starting from
    // the file and not from its own memory.
    first->WriteString(kWindow, "com", "QZ01");
    auto third = Open();
    EXPECT_EQ(third->ReadInteger(kWindow, "top", 0), 1);
    EXPECT_EQ(third->ReadInteger(kWindow, "left", 0), 2);
    EXPECT_EQ(third->ReadString(kWindow, "com", ""), "QZ01");

    const auto close = [](TSettingsStore& store, int n) {
        for (const char* name : {"top", "width", "left", "height"}) {
            store.WriteInteger(kWindow, name, n);
        }
        for (const char* name : {"osdownloaded", "lastosdownloaded", "com"}) {
            store.WriteString(kWindow, name, std::to_string(n));
        }
    };
    close(*first, 10);
    close(*second, 20);
    for (const char* name : {"top", "width", "left", "height"}) {
        // The third store was opened before these writes and still sees 20, so reads do not answer
        // from what the file held at opening.
        EXPECT_EQ(third->ReadInteger(kWindow, name, 0), 20) << name;
    }
    for (const char* name : {"osdownloaded", "lastosdownloaded", "com"}) {
        EXPECT_EQ(third->ReadString(kWindow, name, ""), "20") << name;
    }
}

TEST_F(SettingsTest, TwoProgramsWritingAtOnceLoseNoValue) {
    // Makes the folder and the file before the fork, so that both processes start from the same
    // one.
    Open();
    const auto writeForty = [](char prefix) {
        auto store = CreateSettingsStore(SettingsKey);
        for (int i = 0; i < 40; ++i) {
            // The names run from a0 to a39 and from b0 to b39. A save puts out the whole file, so
            // two that overlapped would drop a value of the other process; it would then read as
            // -1, which is never written.
            store->WriteInteger(kWindow, prefix + std::to_string(i), i);
        }
    };
    // The other program writes its values while this one writes its own.
    const pid_t other = ::fork();
    if (other == 0) {
        // The child must not return into the test runner or destroy the fixture's folder, so it
        // catches its exceptions and leaves through _exit on either path.
        try {
            writeForty('a');
        } catch (const std::exception&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    writeForty('b');
    int status = 0;
    ::waitpid(other, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto store = Open();
    for (const char prefix : {'a', 'b'}) {
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(store->ReadInteger(kWindow, prefix + std::to_string(i), -1), i)
                << prefix << i;
        }
    }
}

TEST_F(SettingsTest, ASaveKilledBeforeTheRenameLeavesTheOldFileWhole) {
    auto store = Open();
    store->WriteString(kWindow, "com", "QZ01");
    store->WriteInteger(kWindow, "top", 120);
    const std::string old = ReadWhole(File());

    // The file size limit kills the process while it writes the temporary file, as a
    // crash or a power cut would stop it, before the new file could take the old one's place.
    const ChildResult killed = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_DFL);
        // No file may grow past 16 bytes. Writing further raises SIGXFSZ, whose default action,
        // put back on the line before, kills the process.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        store->WriteString(kWindow, "osdownloaded", std::string(200, 'a'));
        return std::string("the save was not stopped");
    });
    // The text returned by the child is printed here if the save went through after all.
    ASSERT_TRUE(WIFSIGNALED(killed.status)) << killed.output;
    EXPECT_EQ(WTERMSIG(killed.status), SIGXFSZ);

    EXPECT_EQ(ReadWhole(File()), old);
    // The interrupted save left its temporary file behind; it disturbs nothing.
    const auto entries = FolderEntries(Folder());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "Lumetra.reg");
    EXPECT_EQ(entries[1].rfind("Lumetra.reg.", 0), 0u);
    // Exactly the part that fitted under the limit, which shows that the process died in the
    // middle of writing.
    EXPECT_EQ(ReadWhole(Folder() / entries[1]).size(), 16u);

    // A new store must ignore the leftover: the old values are there, the interrupted one is not,
    // and the next save works.
    auto next = Open();
    EXPECT_EQ(next->ReadString(kWindow, "com", ""), "QZ01");
    EXPECT_EQ(next->ReadInteger(kWindow, "top", 0), 120);
    EXPECT_EQ(next->ReadString(kWindow, "osdownloaded", "none"), "none");
    next->WriteString(kWindow, "osdownloaded", "A\r\n");
    EXPECT_EQ(next->ReadString(kWindow, "osdownloaded", ""), "A\r\n");
    EXPECT_EQ(next->ReadString(kWindow, "com", ""), "QZ01");
}

TEST_F(SettingsTest, ASaveThatRunsOutOfSpaceRaisesAndLeavesTheOldFileAndNoTemporaryFile) {
    auto store = Open();
    store->WriteString(kWindow, "com", "QZ01");
    const std::string old = ReadWhole(File());

    const ChildResult full = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, going past the limit makes the write fail with "File too large"
        // instead of killing the process, so the store can react. The limit applies to files and
        // not to the pipe, so the message still gets back to the parent.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        store->WriteString(kWindow, "osdownloaded", std::string(200, 'a'));
        return std::string("the save did not fail");
    });
    EXPECT_EQ(full.output, "exception: Cannot save the settings to \"" + File().string() +
                               "\": File too large.");
    EXPECT_EQ(ReadWhole(File()), old);
    // Here the process lives on after the failure, so the temporary file has to be gone too,
    // unlike after a kill.
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Lumetra.reg"});
}

TEST_F(SettingsTest, AWriteThatCannotBeSavedRaisesNamingTheFileAndTheReason) {
    auto store = Open();
    store->WriteString(kWindow, "com", "QZ01");
    const std::string old = ReadWhole(File());

    // A folder the user may not write to. Root writes anywhere, so the write runs as nobody.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    // Execute permission alone lets another user pass through a folder to a known path without
    // listing it.
    fs::permissions(root_ / "config", fs::perms::owner_all | fs::perms::others_exec);
    // Not even the owner may write here, so the save is refused for an ordinary user as well, who
    // does not change identity below.
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(File(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const ChildResult readOnly = RunInChild([&] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return std::string("cannot become nobody");
        }
        // The file is readable, and checking that first ties the failure that follows to saving
        // alone.
        if (store->ReadString(kWindow, "com", "") != "QZ01") {
            return std::string("cannot read the file");
        }
        store->WriteInteger(kWindow, "top", 1);
        return std::string("the write did not fail");
    });
    // Write permission comes back so that the fixture can delete the contents of the folder.
    fs::permissions(Folder(), fs::perms::owner_all);
    EXPECT_EQ(readOnly.output, "exception: Cannot save the settings to \"" + File().string() +
                                   "\": Permission denied.");
    EXPECT_EQ(ReadWhole(File()), old);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"Lumetra.reg"});

    // A configuration folder that is a file.
    WriteWhole(root_ / "plain-file", "x");
    ScopedEnv configEnv("XDG_CONFIG_HOME", (root_ / "plain-file").c_str());
    // Opening raises nothing even though the folder cannot be made; the write reports it, naming
    // the file, the folder and the reason.
    auto blocked = Open();
    try {
        blocked->WriteString(kWindow, "com", "QZ01");
        FAIL() << "the write did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot save the settings to \"" +
                      (root_ / "plain-file/Orlenda/Lumetra.reg").string() +
                      "\": cannot create the folder \"" + (root_ / "plain-file/Orlenda").string() +
                      "\": Not a directory.");
    }
    EXPECT_EQ(ReadWhole(root_ / "plain-file"), "x");
}
