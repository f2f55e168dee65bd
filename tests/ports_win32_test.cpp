// The port list on Windows: the serial ports from HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, then the
// emulator pipes. Replacing the serial-port map needs a machine of its own: these tests do it
// only under Wine, in the throwaway prefix of the test run, and put the old map back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "link/com_ports.h"
#include "link/io_object.h"
#include "support/win32_fixtures.h"
#include "utils/utils.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

constexpr const char* SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Takes two calls for a value: the first, without a data buffer, gives name, type and size, the
// second fills a buffer of that size. An error of the first call, not just the end of the values,
// ends the list.
std::vector<RawValue> ReadAll(HKEY key) {
    std::vector<RawValue> values;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        if (::RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return values;
        }
        RawValue value{std::string(name, nameLength), type, std::string(size, '\0')};
        // The first call replaced the buffer size with the length of the name, so it has to be set
        // again.
        nameLength = sizeof name;
        ::RegEnumValueA(key, i, name, &nameLength, nullptr, &type,
                        reinterpret_cast<BYTE*>(value.data.data()), &size);
        values.push_back(value);
    }
}

// Swaps the machine's serial-port map for the test's own, and back.
class SerialPortMap : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!RunningUnderWine()) {
            GTEST_SKIP() << "replaces the machine's serial-port map: runs only under Wine";
        }
        // The key is opened if it exists and created if not. It has to be volatile because its
        // parent is, and Windows refuses a lasting key below a volatile one.
        ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, SerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        saved_ = ReadAll(key_);
        // Set only once the old values are saved. TearDown also runs after a skip or a failed
        // SetUp, and without this flag it must not touch the registry.
        swapped_ = true;
        Clear();
    }
    void TearDown() override {
        if (!swapped_)
            return;
        if (removed_) {
            ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, SerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        }
        Clear();
        for (const auto& value : saved_)
            SetRaw(key_, value);
        ::RegCloseKey(key_);
    }

    // Values are enumerated in the order of their names here: \Device\Serial0, 1, 2 ...
    void Map(const std::vector<RawValue>& values) {
        for (const auto& value : values)
            ASSERT_TRUE(SetRaw(key_, value)) << value.name;
    }
    void RemoveKey() {
        ::RegCloseKey(key_);
        // The handle is closed before the key is deleted. removed_ then tells TearDown to create
        // the key again before it puts the saved values back.
        key_ = nullptr;
        ASSERT_EQ(::RegDeleteKeyA(HKEY_LOCAL_MACHINE, SerialComm), ERROR_SUCCESS);
        removed_ = true;
    }

  private:
    void Clear() {
        // ReadAll returns a finished copy, so deleting here cannot shift the indices of a running
        // enumeration.
        for (const auto& value : ReadAll(key_))
            ::RegDeleteValueA(key_, value.name.c_str());
    }

    HKEY key_ = nullptr;
    std::vector<RawValue> saved_;
    bool swapped_ = false;
    bool removed_ = false;
};

RawValue Port(int index, const std::string& text, DWORD type = REG_SZ) {
    return RawValue::Text("\\Device\\Serial" + std::to_string(index), text, type);
}

}  // namespace

TEST_F(SerialPortMap, ListsTheComTextsAndSortsThemWithCaseIgnored) {
    // The text of a value decides, not its name: "COM9" holding CNCA1 is left out. So are
    // lower-case "com3", the short "CO", the empty text and the value with no data at all, while a
    // REG_EXPAND_SZ text counts like a REG_SZ.
    Map({Port(0, "COM2"), Port(1, "COM10"), Port(2, "COM1"), Port(3, "com3"), Port(4, "CNCA0"),
         Port(5, "CO"), Port(6, ""), Port(7, "COM4", REG_EXPAND_SZ),
         RawValue{"\\Device\\Serial8", REG_SZ, {}}, RawValue::Text("COM9", "CNCA1")});

    // The entry already present shows that ports are appended and the list is not cleared first.
    TStringList unsorted = {"ZZ"};
    GetComPortList(unsorted, false);
    EXPECT_EQ(unsorted, (TStringList{"ZZ", "COM2", "COM10", "COM1", "COM4"}));

    // Sorting covers the older entries too. "aa" comes before "COM1" only because case is ignored,
    // and COM10 comes before COM2 because the order is that of texts, not of numbers.
    TStringList sorted = {"ZZ", "aa"};
    GetComPortList(sorted, true);
    EXPECT_EQ(sorted, (TStringList{"aa", "COM1", "COM10", "COM2", "COM4", "ZZ"}));
}

TEST_F(SerialPortMap, AValueThatIsNoTextFailsNamingItWithTheEarlierPortsListedUnsorted) {
    // The number sits third, so COM2 and COM10 are listed before the error and COM1 is never
    // reached. Sorted, the two would stand the other way round.
    Map({Port(0, "COM2"), Port(1, "COM10"), RawValue::Dword("\\Device\\Serial2", 3),
         Port(3, "COM1")});
    TStringList list;
    try {
        GetComPortList(list, true);
        FAIL() << "a REG_DWORD among the serial ports raised no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Invalid data type"), std::string::npos) << what;
        EXPECT_NE(what.find("\\Device\\Serial2"), std::string::npos) << what;
    }
    EXPECT_EQ(list, (TStringList{"COM2", "COM10"}));
}

TEST_F(SerialPortMap, WithoutTheKeyTheListIsStillSorted) {
    RemoveKey();
    TStringList list = {"b", "A"};
    GetComPortList(list, true);
    EXPECT_EQ(list, (TStringList{"A", "b"}));
}

TEST_F(SerialPortMap, PortListStartsWithTheSortedSerialPorts) {
    Map({Port(0, "COM3"), Port(1, "COM1")});
    const TStringList list = TIOObject::GetPortList();
    // Emulator pipes may follow the two ports, so the test asks for at least two entries before it
    // indexes them.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0], "COM1");
    EXPECT_EQ(list[1], "COM3");
}

TEST(PortList, ListsEmulatorPipesAfterTheSerialPorts) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine lists no pipes through FindFirstFileA on \\\\.\\pipe\\* "
                        "(ERROR_BAD_DEV_TYPE); this runs on Windows";
    }
    const std::string tag = UniqueName("-lumetra-test-");
    // In the names to be listed the prefix matches in either case, followed by digits, $F or -1.
    // Letters, "0x", a prefix further inside the name or nothing but the tag keep a pipe out.
    const std::vector<std::string> listed = {"QZ01" + tag, "qz02" + tag, "Qz7" + tag, "QZ$F" + tag,
                                             "QZ-1" + tag};
    const std::vector<std::string> left = {"QZab" + tag, "QZ0x" + tag, "XQZ01" + tag, "QZ" + tag};
    // The servers live until the end of the test, so the pipes still exist when the list is taken.
    std::vector<std::unique_ptr<PipeServer>> servers;
    for (const auto& names : {listed, left}) {
        for (const auto& name : names)
            servers.push_back(std::make_unique<PipeServer>(name));
    }

    const TStringList list = TIOObject::GetPortList();
    const auto isOurs = [&](const std::string& entry) {
        // The length is checked first because the unsigned subtraction below would wrap for an
        // entry shorter than the tag.
        return entry.size() > tag.size() &&
               entry.compare(entry.size() - tag.size(), tag.size(), tag) == 0;
    };
    TStringList ours;
    bool pipeSeen = false;
    for (const auto& entry : list) {
        if (isOurs(entry)) {
            ours.push_back(entry);
            pipeSeen = true;
        } else if (entry.rfind("COM", 0) == 0) {
            EXPECT_FALSE(pipeSeen) << entry << " comes after an emulator pipe";
        }
    }
    // No order is promised among the pipes themselves, so both sides are sorted before they are
    // compared.
    std::sort(ours.begin(), ours.end());
    TStringList expected(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ours, expected);
}
