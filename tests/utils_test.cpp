/*
 * Checks the text, number, CRC and digest helpers against fixed expected values. Most tests walk a
 * table of cases and attach the input or index to a failure, so one bad row doesn't hide the next.
 * The CRC table is filled at run time, so its test calls InitCrcTable before reading an entry.
 */
#include <gtest/gtest.h>

#include "utils/sha256.h"
#include "utils/utils.h"

using namespace lumetra;

TEST(HexDigitsToNibbles, DecodesUpperCaseDigitsOnly) {
    // Explicit lengths keep the leading zero byte, which would otherwise end the literal. The
    // characters /, : and @ sit just outside the ranges 0-9 and A-F, so they catch an off-by-one
    // bound; a bad character yields 0xFF in its place.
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
    // An entry depends on the XOR of its indexes: 3 ^ 5 = 6, and 6 * 0x1081 = 0x6306.
    EXPECT_EQ(CrcTable[3][5], 0x6306u);
    EXPECT_EQ(CrcTable[15][0], 0xF78Fu);
    // The table drives a CRC-16/KERMIT nibble update: check value 0x2189 over "123456789".
    std::uint32_t crc = 0;
    for (unsigned char byte : std::string("123456789")) {
        // This CRC is reflected, so the low nibble goes in before the high one.
        crc = (crc >> 4) ^ CrcTable[crc & 15][byte & 15];
        crc = (crc >> 4) ^ CrcTable[crc & 15][byte >> 4];
    }
    EXPECT_EQ(crc, 0x2189u);
}

TEST(EscapeTable, PairsEachSequenceWithOneCode) {
    ASSERT_EQ(EscapeSequences.size(), 40u);
    for (std::size_t k = 0; k < EscapeSequences.size(); ++k) {
        EXPECT_EQ(EscapeSequences[k][0], '\\') << k;
        // Lengths include the backslash, leaving one or two characters after it.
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
        {"120", 120},
        {"  120", 120},
        {"$78", 120},
        {"x78", 120},
        {"0x78", 120},
        {"0X78", 120},
        {"-5", -5},
        {"+7", 7},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12 ", std::nullopt},
        {"0x", std::nullopt},
        {"--1", std::nullopt},
        {"1a", std::nullopt},
    };
    for (const auto& c : cases) {
        // Hex may fill all 32 bits and wraps, so $FFFFFFFF is -1, while decimal 2147483648 is
        // refused. Leading blanks pass, trailing ones don't.
        EXPECT_EQ(TextToInt32(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(CaseFolding, ComparesWholeNamesIgnoringAsciiCase) {
    EXPECT_TRUE(SameTextIgnoringCase("COM3", "com3"));
    EXPECT_TRUE(SameTextIgnoringCase("C:\\IMG.BIN", "c:\\img.bin"));
    EXPECT_FALSE(SameTextIgnoringCase("COM3", "COM30"));
    // Order is by character, not by number: '1' sorts before '2', so COM10 precedes com2.
    EXPECT_TRUE(LessIgnoringCase("COM10", "com2"));
    EXPECT_FALSE(LessIgnoringCase("com2", "COM10"));
    EXPECT_EQ(UpperCase("MyCom1"), "MYCOM1");
}

TEST(Sha256Hex, GivesTheKnownDigests) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Two blocks: the padding no longer fits behind the message.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // A zero byte is a byte like any other.
        {std::string(1, '\0'), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const Case& c : cases) {
        // Cut to 20 bytes so the million-byte case doesn't flood a failure report.
        SCOPED_TRACE(c.bytes.substr(0, 20));
        EXPECT_EQ(Sha256Hex(c.bytes), c.digest);
    }
}
