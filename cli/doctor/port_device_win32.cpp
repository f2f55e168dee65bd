#include "cli/doctor/port_device_win32.h"
#include "cli/ports/present_port_win32.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

std::optional<unsigned> DwordValue(HKEY key, const char* name) {
    DWORD value = 0;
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
    auto found = FindPresentPort(port);
    if (!found) {
        return std::nullopt;
    }
    return PortDevice{Service(found->Devices.get(), found->Device),
                      DwordValue(found->Parameters.get(), "LatencyTimer")};
}

// RtlGetVersion tells the version the kernel runs; GetVersionEx tells what the program's
// manifest lets it see.
std::string WindowsVersion() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
                                            ::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get == nullptr || get(&info) != 0) {
        return "Windows, version unknown";
    }
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

}  // namespace lumetra
