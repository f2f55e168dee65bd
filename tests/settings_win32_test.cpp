// The settings store in the registry, each test under a key of its own below HKEY_CURRENT_USER.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "settings/history_format.h"
#include "settings/settings_store.h"
#include "support/win32_fixtures.h"
#include "utils/wide_text_win32.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Gives each test a registry path of its own and a way around the store. Store and Stored go
// straight to the registry, so the type and bytes the store writes are checked without trusting
// its own reads.
class RegistrySettings : public ::testing::Test {
  protected:
    // Must stay declared before section: members are initialised in declaration order, and section
    // is built from this path.
    const std::string keyPath = UniqueName("Software\\Orlenda\\LumetraTest-");
    const std::string section = keyPath + "\\window";

    // Removes the key with its subkeys. The result is ignored, so a test that created nothing does
    // not fail here.
    void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, keyPath.c_str()); }

    // Stores a value as another program (or an older version) might have left it.
    void Store(const RawValue& value) {
        // Opens the key or creates it together with its missing parents, so a value can be planted
        // before the store has written to the section.
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, section.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // EXPECT and not ASSERT: a failure must not return before the key is closed.
        EXPECT_TRUE(SetRaw(key, value)) << value.name;
        ::RegCloseKey(key);
    }
    RawValue Stored(const std::string& name) const {
        return GetRaw(HKEY_CURRENT_USER, section, name);
    }
};

// Returns the message of the runtime_error that action throws. When nothing is thrown, the
// returned text contains none of the words the tests look for, so their checks fail and print it.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST_F(RegistrySettings, CreateMakesTheKeyAndReadsCreateNothing) {
    const auto store = CreateSettingsStore(keyPath);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, keyPath));
    // The section does not exist yet, so both reads give their default.
    EXPECT_EQ(store->ReadInteger("window", "top", 77), 77);
    EXPECT_EQ(store->ReadString("window", "com", "none"), "none");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, section));
}

TEST_F(RegistrySettings, ValuesRoundTripAsDwordsAndZeroEndedTexts) {
    {
        const auto store = CreateSettingsStore(keyPath);
        store->WriteInteger("window", "top", -5);
        store->WriteInteger("window", "width", 640);
        store->WriteString("window", "osdownloaded", HistoryToText({"A", "B"}));
        store->WriteString("window", "lastosdownloaded", "C:\\images\\café.bin");
        store->WriteString("window", "com", "QZ01");
    }
    EXPECT_EQ(Stored("top"), RawValue::Dword("top", 0xFFFFFFFBu));
    EXPECT_EQ(Stored("width"), RawValue::Dword("width", 640));
    EXPECT_EQ(Stored("osdownloaded"), RawValue::Text("osdownloaded", "A\r\nB\r\n"));
    EXPECT_EQ(Stored("com"), RawValue::Text("com", "QZ01"));

    const auto store = CreateSettingsStore(keyPath);
    EXPECT_EQ(store->ReadInteger("window", "top", 0), -5);
    EXPECT_EQ(store->ReadInteger("window", "width", 0), 640);
    EXPECT_EQ(HistoryFromText(store->ReadString("window", "osdownloaded", "")),
              (TStringList{"A", "B"}));
    EXPECT_EQ(store->ReadString("window", "lastosdownloaded", ""), "C:\\images\\café.bin");
    EXPECT_EQ(store->ReadString("window", "com", ""), "QZ01");
}

TEST_F(RegistrySettings, AnIntegerStoredAsTextIsConvertedAndStaysText) {
    // "$78" and "0x78" are both hexadecimal: 7 * 16 + 8 = 120. Leading blanks are accepted but a
    // trailing one is not, and 4294967296 is 2^32, too large for 32 bits. Text that does not
    // convert gives the default, 33.
    struct Case {
        const char* text;
        std::int32_t read;
    } cases[] = {
        {"120", 120}, {"$78", 120}, {"0x78", 120}, {"  -7", -7},
        {"abc", 33},  {"", 33},     {"12 ", 33},   {"4294967296", 33},
    };
    const auto store = CreateSettingsStore(keyPath);
    for (const auto& c : cases) {
        Store(RawValue::Text("top", c.text));
        EXPECT_EQ(store->ReadInteger("window", "top", 33), c.read) << '"' << c.text << '"';
    }
    // The value is still REG_SZ from the last case, and the write keeps that type.
    store->WriteInteger("window", "top", 345);
    EXPECT_EQ(Stored("top"), RawValue::Text("top", "345"));
}

TEST_F(RegistrySettings, ValuesOfAnotherTypeAreReadErrorsThatTheNextSaveRepairs) {
    const auto store = CreateSettingsStore(keyPath);
    Store(RawValue::Dword("com", 3));
    // The length is given because the bytes contain zeros, at which a plain literal would end.
    Store(RawValue{"top", REG_BINARY, std::string("\x78\0\0\0", 4)});
    Store(RawValue::Text("left", "$10", REG_EXPAND_SZ));
    Store(RawValue::Text("lastosdownloaded", "%TEMP%\\os.bin", REG_EXPAND_SZ));

    const std::string com = ErrorOf([&] { store->ReadString("window", "com", ""); });
    EXPECT_NE(com.find("\"com\""), std::string::npos) << com;
    EXPECT_NE(com.find("REG_DWORD"), std::string::npos) << com;
    const std::string top = ErrorOf([&] { store->ReadInteger("window", "top", 0); });
    EXPECT_NE(top.find("\"top\""), std::string::npos) << top;
    // Only REG_SZ converts to a number; REG_EXPAND_SZ is a text, taken as it stands.
    const std::string left = ErrorOf([&] { store->ReadInteger("window", "left", 0); });
    EXPECT_NE(left.find("\"left\""), std::string::npos) << left;
    EXPECT_EQ(store->ReadString("window", "lastosdownloaded", ""), "%TEMP%\\os.bin");

    // Writing replaces the unreadable type with the one the store uses for such a value: REG_DWORD
    // becomes REG_SZ, and REG_BINARY becomes REG_DWORD.
    store->WriteString("window", "com", "COM3");
    store->WriteInteger("window", "top", 120);
    EXPECT_EQ(Stored("com"), RawValue::Text("com", "COM3"));
    EXPECT_EQ(Stored("top"), RawValue::Dword("top", 120));
}

// Texts are kept in UTF-16 with every letter; an entry that an older version stored through the
// ANSI code page reads back as the name it was.
TEST_F(RegistrySettings, NamesKeepEveryLetterAndOldAnsiEntriesStillRead) {
    const std::string name = "C:\\Obrazy Łódź\\Prüfung Größe 日本 𝄞.bin";
    {
        const auto store = CreateSettingsStore(keyPath);
        store->WriteString("window", "osdownloaded", HistoryToText({name, "C:\\Lódz.bin"}));
        store->WriteString("window", "lastosdownloaded", name);
    }
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, Utf16(section).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    wchar_t stored[256] = {};
    DWORD size = sizeof stored;
    EXPECT_EQ(::RegQueryValueExW(key, L"lastosdownloaded", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(stored), &size),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_EQ(std::wstring(stored), Utf16(name)) << "as another program reads it";

    // "é" as the ANSI code pages of Western Europe hold it, written by the narrow call.
    Store(RawValue::Text("com", "COM3"));
    Store(RawValue::Text("left", std::string("C:\\caf\xE9.bin")));
    wchar_t meant[32] = {};
    ::MultiByteToWideChar(CP_ACP, 0, "C:\\caf\xE9.bin", -1, meant, 32);

    const auto store = CreateSettingsStore(keyPath);
    EXPECT_EQ(store->ReadString("window", "lastosdownloaded", ""), name);
    EXPECT_EQ(HistoryFromText(store->ReadString("window", "osdownloaded", "")),
              (TStringList{name, "C:\\Lódz.bin"}));
    EXPECT_EQ(store->ReadString("window", "left", ""), *Utf8(meant));
    EXPECT_EQ(store->ReadString("window", "com", ""), "COM3");
}

TEST_F(RegistrySettings, AnEmptyTextIsOneZeroByteAndReadsAsEmpty) {
    const auto store = CreateSettingsStore(keyPath);
    store->WriteString("window", "osdownloaded", HistoryToText({}));
    EXPECT_EQ(Stored("osdownloaded"), (RawValue{"osdownloaded", REG_SZ, std::string(1, '\0')}));
    // A value that is present but empty counts as stored, so the default must not appear.
    EXPECT_EQ(store->ReadString("window", "osdownloaded", "default"), "");
    Store(RawValue{"com", REG_SZ, {}});  // no bytes at all
    EXPECT_EQ(store->ReadString("window", "com", "default"), "");
    // The text ends at the first zero byte, though four bytes are stored.
    Store(RawValue{"lastosdownloaded", REG_SZ, std::string("a\0b\0", 4)});
    EXPECT_EQ(store->ReadString("window", "lastosdownloaded", ""), "a");
}

TEST_F(RegistrySettings, WritesThatCannotBeStoredRaiseErrorsThatSayWhere) {
    // A key name of more than 255 characters can be neither opened nor created.
    const std::string tooLong = keyPath + "\\" + std::string(300, 'k');
    // Making the store does not throw here, and a read falls back to its default. The error comes
    // with the first write.
    const auto lost = CreateSettingsStore(tooLong);
    EXPECT_EQ(lost->ReadInteger("window", "top", 5), 5);
    const std::string create = ErrorOf([&] { lost->WriteInteger("window", "top", 1); });
    EXPECT_NE(create.find("\"top\""), std::string::npos) << create;
    EXPECT_NE(create.find("HKEY_CURRENT_USER\\" + keyPath), std::string::npos) << create;

    const auto store = CreateSettingsStore(keyPath);
    // The same limit met through the section name, below a key that does exist.
    const std::string sub = ErrorOf([&] { store->WriteString(std::string(300, 's'), "com", "x"); });
    EXPECT_NE(sub.find("\"com\""), std::string::npos) << sub;
    EXPECT_NE(sub.find("could not be created"), std::string::npos) << sub;
}
