/*
 * Walks the present devices of the Ports class and compares the PortName value in each one's
 * registry key with the wanted name. The result owns both the device list and the open key, so the
 * device stays usable for as long as the caller keeps it.
 */
#include "cli/ports/present_port_win32.h"

// clang-format off
// The class keys are defined here, not taken from a library.
#include <initguid.h>
#include <devguid.h>
// clang-format on

#include "utils/utils.h"

namespace lumetra {

std::optional<PresentPort> FindPresentPort(const std::string& port) {
    const HDEVINFO present =
        ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (present == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    PresentPort found{DeviceList(present), {}, nullptr};
    // SetupAPI rejects the structure unless its size is filled in before the call.
    found.Device.cbSize = sizeof found.Device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(present, i, &found.Device); ++i) {
        const HKEY opened = ::SetupDiOpenDevRegKey(present, &found.Device, DICS_FLAG_GLOBAL, 0,
                                                   DIREG_DEV, KEY_QUERY_VALUE);
        if (opened == INVALID_HANDLE_VALUE) {
            continue;
        }
        // Taking the new key closes the one of the device tried before.
        found.Parameters = Key(opened);
        if (SameTextIgnoringCase(TextValue(opened, "PortName"), port)) {
            return found;
        }
    }
    return std::nullopt;
}

std::string TextValue(HKEY key, const char* name) {
    char text[256] = {};
    // One byte is held back, so the text ends in a zero even when the stored value does not.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return text;
}

}  // namespace lumetra
