#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "utils/com_ports.h"
#include "utils/utils.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/lumetra-utils-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const fs::path& rel, const std::string& content) const {
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel, std::ios::binary) << content;
    }
};

}  // namespace

TEST(HexDigitsToNibbles, DecodesUpperCaseDigitsOnly) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"09AF", std::string("\x00\x09\x0A\x0F", 4)},
        {"0aG", std::string("\x00\xFF\xFF", 3)},
        {"", ""},
        {"F/:@", std::string("\x0F\xFF\xFF\xFF", 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexDigitsToNibbles(c.text), c.expected) << c.text;
    }
}

TEST(CrcTable, HoldsTheNibbleLookupOfXorOfIndexes) {
    InitCrcTable();
    EXPECT_EQ(CrcTable[0][0], 0u);
    EXPECT_EQ(CrcTable[0][1], 0x1081u);
    EXPECT_EQ(CrcTable[1][1], 0u);
    EXPECT_EQ(CrcTable[3][5], 0x6306u);
    EXPECT_EQ(CrcTable[15][0], 0xF78Fu);
    // The table drives a CRC-16/KERMIT nibble update: check value 0x2189 over "123456789".
    std::uint32_t crc = 0;
    for (unsigned char byte : std::string("123456789")) {
        crc = (crc >> 4) ^ CrcTable[crc & 15][byte & 15];
        crc = (crc >> 4) ^ CrcTable[crc & 15][byte >> 4];
    }
    EXPECT_EQ(crc, 0x2189u);
}

TEST(EscapeTable, PairsEachSequenceWithOneCode) {
    ASSERT_EQ(EscapeSequences.size(), 40u);
    for (std::size_t k = 0; k < EscapeSequences.size(); ++k) {
        EXPECT_EQ(EscapeSequences[k][0], '\\') << k;
        EXPECT_GE(EscapeSequences[k].size(), 2u) << k;
        EXPECT_LE(EscapeSequences[k].size(), 3u) << k;
        EXPECT_EQ(EscapeCodes[k].size(), 1u) << k;
    }
    EXPECT_EQ(EscapeSequences[34], "\\\\");
    EXPECT_EQ(EscapeCodes[34], "\\");
    EXPECT_EQ(EscapeSequences[38], "\\\"");
    EXPECT_EQ(EscapeCodes[38], "\"");
    EXPECT_EQ(EscapeCodes[5], "\x87");
}

TEST(TextToInt32, ConvertsWholeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"120", 120},       {"  120", 120},     {"$78", 120},      {"x78", 120},
        {"0x78", 120},      {"0X78", 120},      {"-5", -5},        {"+7", 7},
        {"-$10", -16},      {"2147483647", 2147483647},            {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},  {"2147483648", std::nullopt},          {"$100000000", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"12 ", std::nullopt},
        {"0x", std::nullopt},  {"--1", std::nullopt}, {"1a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToInt32(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(CaseFolding, ComparesWholeNamesIgnoringAsciiCase) {
    EXPECT_TRUE(SameTextIgnoringCase("COM3", "com3"));
    EXPECT_TRUE(SameTextIgnoringCase("C:\\IMG.BIN", "c:\\img.bin"));
    EXPECT_FALSE(SameTextIgnoringCase("COM3", "COM30"));
    EXPECT_TRUE(LessIgnoringCase("COM10", "com2"));
    EXPECT_FALSE(LessIgnoringCase("com2", "COM10"));
    EXPECT_EQ(UpperCase("MyCom1"), "MYCOM1");
}

TEST(ReadFileToString, ReadsEveryByteOrNamesThePathAndReason) {
    TempDir dir;
    std::string data;
    for (int i = 0; i < 304; ++i) data.push_back(static_cast<char>(i * 7));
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
    EXPECT_THROW(ReadFileToString(dir.path.string()), std::runtime_error);
}

TEST(ReadFileToString, ReadsAFifoWhoseReadsReturnShort) {
    TempDir dir;
    const fs::path fifo = dir.path / "stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string data(200000, 'x');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    const pid_t writer = ::fork();
    if (writer == 0) {
        std::ofstream(fifo, std::ios::binary) << data;
        ::_exit(0);
    }
    EXPECT_EQ(ReadFileToString(fifo.string()), data);
    int status = 0;
    ::waitpid(writer, &status, 0);
}

TEST(GetComPortList, ListsRealPortsFromSysfsSortedWithCaseIgnored) {
    TempDir root;
    const auto sys = root.path / "sys";
    const auto dev = root.path / "dev";
    auto port = [&](const std::string& name, const std::string& driver, const char* type) {
        fs::create_directories(sys / name / "device");
        fs::create_directories(root.path / "drivers" / driver);
        fs::create_directory_symlink(root.path / "drivers" / driver, sys / name / "device" / "driver");
        if (type) root.Write(fs::path("sys") / name / "type", type);
        root.Write(fs::path("dev") / name, "");
    };
    port("ttyUSB0", "ftdi_sio", nullptr);
    port("ttyS0", "serial8250", "4\n");   // a real 16550A
    port("ttyS1", "serial8250", "0\n");   // registered by the driver, no UART behind it
    port("ttyACM0", "cdc_acm", nullptr);
    fs::create_directories(sys / "tty0");  // a virtual console: no device link
    root.Write("dev/tty0", "");
    fs::create_directories(sys / "ttyUSB9" / "device");  // device, but no node in /dev

    TStringList list = {"ZZ", "aa"};
    GetComPortListFrom(list, true, sys.string(), dev.string());
    EXPECT_EQ(list, (TStringList{"aa", "ttyACM0", "ttyS0", "ttyUSB0", "ZZ"}));

    TStringList unsorted = {"ZZ"};
    GetComPortListFrom(unsorted, false, sys.string(), dev.string());
    EXPECT_EQ(unsorted.front(), "ZZ");
    EXPECT_EQ(unsorted.size(), 4u);

    TStringList none = {"b", "A"};
    GetComPortListFrom(none, true, (root.path / "nothing").string(), dev.string());
    EXPECT_EQ(none, (TStringList{"A", "b"}));
}
