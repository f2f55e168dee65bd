#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "link/com_ports.h"
#include "support/sample_image.h"
#include "utils/errno_text.h"
#include "utils/sha256.h"
#include "utils/translate.h"
#include "utils/utils.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/lumetra-utils-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const fs::path& rel, const std::string& content) const {
        // An ofstream creates no folders, so a path such as "dev/tty0" needs its parent made
        // first.
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel, std::ios::binary) << content;
    }
};

}  // namespace

TEST(ReadFileToString, ReadsEveryByteOrNamesThePathAndReason) {
    TempDir dir;
    std::string data;
    // 7 shares no factor with 256, so the first 256 steps give every byte value once, zero and
    // newline included; the other 48 repeat the start.
    for (int i = 0; i < 304; ++i)
        data.push_back(static_cast<char>(i * 7));
    dir.Write("loader.bin", data);
    dir.Write("empty.bin", "");
    EXPECT_EQ(ReadFileToString((dir.path / "loader.bin").string()), data);
    EXPECT_EQ(ReadFileToString((dir.path / "empty.bin").string()), "");

    const std::string missing = (dir.path / "missing.bin").string();
    try {
        ReadFileToString(missing);
        FAIL() << "no error for a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
    // Linux lets a directory be opened for reading but fails the read, and that must not pass for
    // an empty file.
    EXPECT_THROW(ReadFileToString(dir.path.string()), std::runtime_error);
}

TEST(ReadFileToString, ReadsAFifoWhoseReadsReturnShort) {
    TempDir dir;
    const fs::path fifo = dir.path / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than a Linux pipe holds by default (65536 bytes), so one read cannot return it all. The
    // period of 251 does not divide block sizes such as 4096, so a lost or repeated block changes
    // the data.
    std::string data(200000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    const pid_t writer = ::fork();
    // The child leaves through _exit, so it neither runs the remaining tests nor destroys its copy
    // of `dir`, which would delete the folder under the parent. The temporary ofstream has flushed
    // by then.
    if (writer == 0) {
        std::ofstream(fifo, std::ios::binary) << data;
        ::_exit(0);
    }
    EXPECT_EQ(ReadFileToString(fifo.string()), data);
    int status = 0;
    ::waitpid(writer, &status, 0);
}

// However large the file, or endless the stream, no more than the limit is read or held.
TEST(ReadFileUpTo, StopsAtTheLimit) {
    TempDir dir;
    dir.Write("ten.bin", "0123456789");
    const std::string ten = (dir.path / "ten.bin").string();
    EXPECT_EQ(ReadFileUpTo(ten, 4), "0123");
    EXPECT_EQ(ReadFileUpTo(ten, 100), "0123456789");
    EXPECT_EQ(ReadFileUpTo(ten, 0), "");

    // 3 GB, sparse: nothing is written.
    const fs::path huge = dir.path / "huge.bin";
    dir.Write("huge.bin", "");
    fs::resize_file(huge, std::uintmax_t{3} << 30);
    // One byte more than a full image of 131072.
    const std::string head = ReadFileUpTo(huge.string(), 131073);
    EXPECT_EQ(head, std::string(131073, '\0'));
    // A buffer reserved from the file's size would fail here; one that grows by doubling still
    // fits.
    EXPECT_LT(head.capacity(), 2u * 131073) << "what it holds is what it read";

    // A writer that never stops: it ends when the reader has gone.
    const fs::path fifo = dir.path / "endless";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string block(4096, 'x');
        // Once the reader closes the FIFO, the write raises SIGPIPE or fails, and either ends the
        // child. Were it left open, the child would block on a full pipe and waitpid would hang.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::_exit(0);
    }
    EXPECT_EQ(ReadFileUpTo(fifo.string(), 200000), std::string(200000, 'x'));
    int status = 0;
    ::waitpid(writer, &status, 0);
}

TEST(GetComPortList, ListsRealPortsFromSysfsSortedWithCaseIgnored) {
    TempDir root;
    const auto sys = root.path / "sys";
    const auto dev = root.path / "dev";
    // Builds one port as sysfs shows it: a device folder with a driver link, an optional type
    // file, and a node in dev. A null `type` leaves that file out.
    auto port = [&](const std::string& name, const std::string& driver, const char* type) {
        fs::create_directories(sys / name / "device");
        fs::create_directories(root.path / "drivers" / driver);
        fs::create_directory_symlink(root.path / "drivers" / driver,
                                     sys / name / "device" / "driver");
        if (type)
            root.Write(fs::path("sys") / name / "type", type);
        root.Write(fs::path("dev") / name, "");
    };
    port("ttyUSB0", "ftdi_sio", nullptr);
    port("ttyS0", "serial8250", "4\n");  // a real 16550A
    port("ttyS1", "serial8250", "0\n");  // registered by the driver, no UART behind it
    port("ttyACM0", "cdc_acm", nullptr);
    fs::create_directories(sys / "tty0");  // a virtual console: no device link
    root.Write("dev/tty0", "");
    fs::create_directories(sys / "ttyUSB9" / "device");  // device, but no node in /dev

    // Entries already in the list are kept and sorted with the new ones. By plain byte order "ZZ"
    // would come first; with case ignored it comes last.
    TStringList list = {"ZZ", "aa"};
    GetComPortListFrom(list, true, sys.string(), dev.string());
    EXPECT_EQ(list, (TStringList{"aa", "ttyACM0", "ttyS0", "ttyUSB0", "ZZ"}));

    TStringList unsorted = {"ZZ"};
    GetComPortListFrom(unsorted, false, sys.string(), dev.string());
    // Only the old entry's place and the total are checked, since directory order is not fixed:
    // "ZZ" plus ttyUSB0, ttyS0 and ttyACM0 make 4.
    EXPECT_EQ(unsorted.front(), "ZZ");
    EXPECT_EQ(unsorted.size(), 4u);

    // A missing sysfs folder adds no ports and raises no error, yet the list is still sorted.
    TStringList none = {"b", "A"};
    GetComPortListFrom(none, true, (root.path / "nothing").string(), dev.string());
    EXPECT_EQ(none, (TStringList{"A", "b"}));
}

// The fingerprint a person compares: the same as sha256sum's for a whole image.
TEST(Sha256Hex, MatchesSha256sumForAWholeImage) {
    const TempDir dir;
    const std::string image = lumetra::test::SampleImage();
    dir.Write("os.bin", image);
    const std::string command = "sha256sum " + (dir.path / "os.bin").string();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    char line[200] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe.get()), nullptr);
    // sha256sum prints the digest first and the file name after it; 32 bytes in hex take 64
    // characters.
    EXPECT_EQ(Sha256Hex(image), std::string(line).substr(0, 64));
    EXPECT_EQ(Sha256Hex(image).size(), 64u);
}

// The C library's words are English (the program sets no locale); the errors a person meets
// with files and ports come in the reader's language, and in English exactly as the C
// library says them. Any other error stays in the system's words.
TEST(ErrnoText, SaysTheCommonErrorsInTheReadersLanguageAndTheSystemsWordsInEnglish) {
    const int common[] = {EPERM, EACCES, ENOENT, ENOTDIR, EISDIR,       EEXIST, ENOSPC, EDQUOT,
                          EROFS, EBUSY,  EIO,    ENODEV,  ENAMETOOLONG, ELOOP,  ENXIO};
    for (const int error : common) {
        SCOPED_TRACE(error);
        const std::string english = ErrnoText(error);
        EXPECT_EQ(english, ::strerror(error));
        for (const char* code : {"fr", "de", "es"}) {
            const SpeakingIn reader(Language::Best({code}));
            const std::string said = ErrnoText(error);
            EXPECT_FALSE(said.empty()) << code;
            EXPECT_NE(said, english) << code;
        }
    }
    const SpeakingIn french(Language::Best({"fr"}));
    EXPECT_EQ(ErrnoText(EPIPE), ::strerror(EPIPE));
}
