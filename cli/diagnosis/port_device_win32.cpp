// clang-format off
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <memory>
#include <type_traits>

#include "cli/diagnosis/port_device_win32.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

struct DeviceListCloser {
    void operator()(void* list) const { ::SetupDiDestroyDeviceInfoList(list); }
};
using DeviceList = std::unique_ptr<void, DeviceListCloser>;

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// The device's "Device Parameters" key (Enum\<instance>\Device Parameters), opened to read.
Key DeviceParameters(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const HKEY opened =
        ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    return Key(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
}

std::string TextValue(HKEY key, const char* name) {
    char text[256] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return text;
}

// A value that is missing or of another type gives nullopt, which keeps it apart from a stored 0.
std::optional<unsigned> DwordValue(HKEY key, const char* name) {
    DWORD value = 0;
    // Goes in as the buffer's size; a larger value makes the call fail instead of overrunning it.
    DWORD size = sizeof value;
    DWORD type = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return value;
}

std::string Service(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    char text[256] = {};
    DWORD type = 0;
    // One byte is held back from the zeroed buffer, so the text ends in a zero even when the
    // registry's string was stored without one.
    if (!::SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_SERVICE, &type,
                                             reinterpret_cast<BYTE*>(text), sizeof text - 1,
                                             nullptr) ||
        type != REG_SZ) {
        return {};
    }
    return text;
}

}  // namespace

std::optional<PortDevice> FindPortDevice(const std::string& port) {
    const HDEVINFO present =
        ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (present == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const DeviceList devices(present);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices.get(), i, &device); ++i) {
        const Key parameters = DeviceParameters(devices.get(), device);
        if (parameters && SameTextIgnoringCase(TextValue(parameters.get(), "PortName"), port)) {
            return PortDevice{Service(devices.get(), device),
                              DwordValue(parameters.get(), "LatencyTimer")};
        }
    }
    return std::nullopt;
}

// RtlGetVersion tells the version the kernel runs; GetVersionEx tells what the program's
// manifest lets it see.
std::string WindowsVersion() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is loaded in every Windows process; this call takes no reference, so there is nothing
    // to free.
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
                                            ::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    // The structure's size has to be set before the call, which uses it to tell which form was
    // passed.
    info.dwOSVersionInfoSize = sizeof info;
    // The result is an NTSTATUS, where 0 is success.
    if (get == nullptr || get(&info) != 0) {
        return "Windows, version unknown";
    }
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

}  // namespace lumetra
