// The ports lumetra-cli offers on Windows: each COM port described by the device SetupAPI lists
// under its name, the emulator pipes, and the same choice of ports as on Linux. Under Wine
// (scripts/test-windows) the COM port of LUMETRA_TEST_COM is one that Wine maps to a Unix
// device; no device of the Ports class stands behind it.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/doctor/finding.h"
#include "cli/output/port_listing.h"
#include "cli/ports/port_catalog.h"
#include "cli/ports/port_match.h"
#include "support/win32_fixtures.h"

using namespace lumetra;
using namespace lumetra::test;

TEST(CliPortsWin32, ComPortsAndPipesAreDescribedAndChosenAsOnLinux) {
    const char* com = std::getenv("LUMETRA_TEST_COM");
    if (com == nullptr) {
        GTEST_SKIP() << "LUMETRA_TEST_COM names no COM port";
    }
    const std::string first = UniqueName("QZ01-"), second = UniqueName("QZ02-");
    PipeServer one(first), two(second);
    ASSERT_TRUE(one.Listening() && two.Listening());

    const std::vector<PortEntry> entries = DescribePorts({com, first});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, com);
    EXPECT_TRUE(entries[0].Kind == PortKind::Serial || entries[0].Kind == PortKind::BuiltIn)
        << Describe(entries[0]);
    EXPECT_EQ(entries[1].Kind, PortKind::Pipe);

    // The same fields as on Linux: a COM port without a USB device has no USB fields.
    const std::string kind = entries[0].Kind == PortKind::Serial ? "serial" : "built-in";
    EXPECT_EQ(PortsJson(entries), "[{\"port\":\"" + std::string(com) + "\",\"kind\":\"" + kind +
                                      "\",\"description\":\"" + Describe(entries[0]) +
                                      "\"},{\"port\":\"" + first +
                                      "\",\"kind\":\"pipe\",\"description\":\"emulator pipe\"}]");

    // The one pipe beside a plain COM port is the default; --all and watch take the pipes only.
    EXPECT_EQ(ChooseDefaultPort(entries), first);
    const std::vector<PortEntry> both = DescribePorts({com, first, second});
    EXPECT_EQ(ChooseDefaultPort(both), std::nullopt);
    EXPECT_EQ(CalculatorPorts(both), (std::vector<std::string>{first, second}));
}

namespace {

// A device of the Ports class registered for a moment under a made-up instance ID, with its
// hardware ID, friendly name, maker and port name, as a driver would leave them; removed again.
// Registering devices needs a machine of its own: only under Wine, in the test run's prefix.
class FakePortDevice {
  public:
    FakePortDevice(const std::string& instance, const std::string& hardwareId,
                   const std::string& friendly, const std::string& maker,
                   const std::string& portName) {
        devices_ = ::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
        device_.cbSize = sizeof device_;
        if (!::SetupDiCreateDeviceInfoA(devices_, instance.c_str(), &GUID_DEVCLASS_PORTS, nullptr,
                                        nullptr, 0, &device_) ||
            !::SetupDiRegisterDeviceInfo(devices_, &device_, 0, nullptr, nullptr, nullptr)) {
            error_ = ::GetLastError();
            return;
        }
        registered_ = true;
        const std::string ids = hardwareId + '\0';
        SetText(SPDRP_HARDWAREID, ids.c_str(), ids.size() + 1);
        SetText(SPDRP_FRIENDLYNAME, friendly.c_str(), friendly.size() + 1);
        SetText(SPDRP_MFG, maker.c_str(), maker.size() + 1);
        const HKEY key = ::SetupDiCreateDevRegKeyA(devices_, &device_, DICS_FLAG_GLOBAL, 0,
                                                   DIREG_DEV, nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE) {
            error_ = ::GetLastError();
            return;
        }
        ::RegSetValueExA(key, "PortName", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(portName.c_str()),
                         static_cast<DWORD>(portName.size() + 1));
        ::RegCloseKey(key);
    }
    FakePortDevice(const FakePortDevice&) = delete;
    FakePortDevice& operator=(const FakePortDevice&) = delete;
    ~FakePortDevice() {
        if (registered_) {
            ::SetupDiRemoveDevice(devices_, &device_);
        }
        ::SetupDiDestroyDeviceInfoList(devices_);
    }

    DWORD Error() const { return error_; }

    // The driver's service, as its installation leaves it.
    void SetService(const std::string& service) {
        SetText(SPDRP_SERVICE, service.c_str(), service.size() + 1);
    }

    // A number in the device's "Device Parameters" key, where FTDI's driver keeps its settings.
    void SetParameter(const char* name, DWORD value) {
        const HKEY key = ::SetupDiOpenDevRegKey(devices_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                                KEY_SET_VALUE);
        if (key == INVALID_HANDLE_VALUE) {
            error_ = ::GetLastError();
            return;
        }
        const LSTATUS status = ::RegSetValueExA(
            key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        if (status != ERROR_SUCCESS) {
            error_ = static_cast<DWORD>(status);
        }
        ::RegCloseKey(key);
    }

  private:
    void SetText(DWORD property, const char* text, std::size_t size) {
        if (!::SetupDiSetDeviceRegistryPropertyA(devices_, &device_, property,
                                                 reinterpret_cast<const BYTE*>(text),
                                                 static_cast<DWORD>(size))) {
            error_ = ::GetLastError();
        }
    }

    HDEVINFO devices_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device_{};
    bool registered_ = false;
    DWORD error_ = 0;
};

}  // namespace

TEST(CliPortsWin32, EachDeviceBehindAComPortIsDescribedByWhatSetupApiSays) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "registers devices: runs only under Wine";
    }
    struct Case {
        const char *instance, *hardwareId, *friendly, *maker, *port;
        PortKind kind;
        const char* description;
    } cases[] = {
        {R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", R"(FTDIBUS\COMPORT&VID_0403&PID_6001)",
         "USB Serial Port (COM41)", "FTDI", "COM41", PortKind::UsbSerial,
         "USB serial adapter: FTDI USB Serial Port, 0403:6001, serial A50285BI"},
        {R"(USB\VID_1A86&PID_7523\5&2A1B3C4D&0&2)", R"(USB\VID_1A86&PID_7523&REV_0264)",
         "USB-SERIAL CH340 (COM42)", "wch.cn", "COM42", PortKind::UsbSerial,
         "USB serial adapter: wch.cn USB-SERIAL CH340, 1a86:7523"},
        // An interface of a composite device: the serial number would be its parent's, and a
        // device registered here has the root of the device tree for its parent.
        {R"(USB\VID_2341&PID_8036&MI_00\6&3A1B2C4D&0&0000)",
         R"(USB\VID_2341&PID_8036&REV_0100&MI_00)", "Arduino Leonardo (COM46)", "Arduino LLC",
         "COM46", PortKind::UsbSerial,
         "USB serial adapter: Arduino LLC Arduino Leonardo, 2341:8036"},
        {R"(ACPI\PNP0501\1)", "*PNP0501", "Communications Port (COM43)", "(Standard port types)",
         "COM43", PortKind::BuiltIn, "built-in serial port"},
        {R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\7&1A2B&0&000000000000_00000000)",
         R"(BTHENUM\{00001101-0000-1000-8000-00805f9b34fb}_LOCALMFG&0000)",
         "Standard Serial over Bluetooth link (COM44)", "Microsoft", "COM44", PortKind::Bluetooth,
         "Bluetooth serial port"},
    };
    for (const Case& c : cases) {
        FakePortDevice device(c.instance, c.hardwareId, c.friendly, c.maker, c.port);
        ASSERT_EQ(device.Error(), 0u) << c.instance;
        const PortEntry entry = DescribeSerialPort(c.port, "");
        EXPECT_EQ(entry.Kind, c.kind) << c.instance;
        EXPECT_EQ(Describe(entry), c.description) << c.instance;
    }
    EXPECT_EQ(DescribeSerialPort("COM45", "").Kind, PortKind::Serial) << "no device claims it";
}

// doctor on a COM port that an FTDI adapter's driver took: the driver's service, and the latency
// timer the driver holds each reply for, with what it costs a download of 512 pages and how to
// lower it. The device takes the name of Wine's COM port, which exists as a DOS device.
TEST(CliPortsWin32, DoctorTellsTheDriverAndWhatAnFtdiLatencyTimerCosts) {
    const char* com = std::getenv("LUMETRA_TEST_COM");
    if (!RunningUnderWine() || com == nullptr) {
        GTEST_SKIP() << "registers devices: runs only under Wine, with LUMETRA_TEST_COM";
    }
    struct Case {
        DWORD timerMs;
        bool problem;
        const char* says;  // of the timer's finding
    } cases[] = {
        {16, true,
         "the adapter's latency timer is 16 ms: each page's reply waits up to that, up to 8 s a "
         "download; lower the adapter's latency timer to 1 ms: Device Manager -> Ports -> "},
        {2, true,
         "the adapter's latency timer is 2 ms: each page's reply waits up to that, up to 1 s"},
        {1, false, "the adapter's latency timer is 1 ms"},
    };
    for (const Case& c : cases) {
        FakePortDevice device(R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)",
                              R"(FTDIBUS\COMPORT&VID_0403&PID_6001)", "USB Serial Port", "FTDI",
                              com);
        device.SetService("FTDIBUS");
        device.SetParameter("LatencyTimer", c.timerMs);
        ASSERT_EQ(device.Error(), 0u);
        const std::vector<Finding> findings = PortFindings(DescribeNamedPort(com));
        ASSERT_EQ(findings.size(), 2u) << c.timerMs;
        EXPECT_EQ(findings[0].Line,
                  "USB serial adapter: FTDI USB Serial Port, 0403:6001, serial A50285BI; driver "
                  "FTDIBUS");
        EXPECT_FALSE(findings[0].Problem);
        EXPECT_EQ(findings[1].Subject, com);
        EXPECT_EQ(findings[1].Problem, c.problem) << findings[1].Line;
        EXPECT_EQ(findings[1].Line.rfind(c.says, 0), 0u) << findings[1].Line;
        if (c.problem) {
            EXPECT_NE(findings[1].Line.find("Advanced -> Latency Timer (msec): 1"),
                      std::string::npos)
                << findings[1].Line;
        }
    }
    // Without a device behind it, the port is what Wine maps: no driver, no timer.
    const std::vector<Finding> plain = PortFindings(DescribeNamedPort(com));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].Problem) << plain[0].Line;
    EXPECT_EQ(PortFindings(DescribeNamedPort("COM199")).front().Problem, true) << "no such port";
}

// Windows keeps a serial number in upper case in the instance ID: --match takes it in the case
// Linux shows (A50285bi) as well. The driver's service and timer come from the same walk.
TEST(CliPortsWin32, SerialNumbersMatchWhateverTheirCaseAndTheDriverComesAlong) {
    if (!RunningUnderWine()) {
        GTEST_SKIP() << "registers devices: runs only under Wine";
    }
    FakePortDevice ftdi(R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)",
                        R"(FTDIBUS\COMPORT&VID_0403&PID_6001)", "USB Serial Port (COM47)", "FTDI",
                        "COM47");
    ftdi.SetService("FTDIBUS");
    ftdi.SetParameter("LatencyTimer", 16);
    ASSERT_EQ(ftdi.Error(), 0u);
    const std::vector<PortEntry> entries = DescribePorts({"COM47", "COM48"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Driver, "FTDIBUS");
    EXPECT_EQ(entries[0].LatencyTimerMs, 16u);
    EXPECT_EQ(entries[1].Kind, PortKind::Serial) << "no device claims it";
    for (const char* text : {"0403:6001:A50285BI", "0403:6001:a50285bi", "0403:6001:A50285bi"}) {
        EXPECT_EQ(MatchingPorts(entries, {*ParsePortMatch(text)}),
                  std::vector<std::string>{"COM47"})
            << text;
    }
    EXPECT_EQ(MatchingPorts(entries, {*ParsePortMatch("0403:6001:A50285B")}),
              std::vector<std::string>{});
}
