#include "cli/ports/present_port_win32.h"

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// The class keys and property keys are defined here, not taken from a library.
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
// clang-format on

#include <memory>
#include <type_traits>

#include "link/serial_link.h"
#include "utils/utils.h"
#include "utils/wide_text_win32.h"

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

// A REG_SZ or REG_MULTI_SZ property as UTF-8 text; a multi-string's first entry. A maker's or
// a friendly name is in the system's language, with letters the ANSI code page may lack.
std::string RegistryProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t text[1024] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text), sizeof text - 4,
                                             nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    return Utf8(text).value_or("");
}

// The product string the USB device itself reports (Windows 8 and later), in UTF-8.
std::string BusReportedDescription(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    wchar_t text[256] = {};
    DEVPROPTYPE type = 0;
    if (!::SetupDiGetDevicePropertyW(devices, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                     reinterpret_cast<BYTE*>(text), sizeof text - 2, nullptr, 0) ||
        type != DEVPROP_TYPE_STRING) {
        return {};
    }
    return Utf8(text).value_or("");
}

// The instance ID of the device's parent in the device tree; empty when it has none.
std::string ParentInstanceId(DEVINST device) {
    DEVINST parent = 0;
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS ||
        ::CM_Get_Device_IDA(parent, id, sizeof id, 0) != CR_SUCCESS) {
        return {};
    }
    return id;
}

}  // namespace

std::vector<PresentPort> PresentPorts() {
    std::vector<PresentPort> ports;
    const DeviceList present(
        ::SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    if (present.get() == INVALID_HANDLE_VALUE) {
        return ports;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(present.get(), i, &device); ++i) {
        const HKEY opened = ::SetupDiOpenDevRegKey(present.get(), &device, DICS_FLAG_GLOBAL, 0,
                                                   DIREG_DEV, KEY_QUERY_VALUE);
        if (opened == INVALID_HANDLE_VALUE) {
            continue;
        }
        const Key parameters(opened);
        PresentPort port;
        port.PortName = TextValue(opened, "PortName");
        if (port.PortName.empty()) {
            continue;
        }
        char instance[MAX_DEVICE_ID_LEN + 1] = {};
        ::SetupDiGetDeviceInstanceIdA(present.get(), &device, instance, sizeof instance, nullptr);
        port.InstanceId = instance;
        port.ParentId = ParentInstanceId(device.DevInst);
        port.HardwareId = RegistryProperty(present.get(), device, SPDRP_HARDWAREID);
        port.Maker = RegistryProperty(present.get(), device, SPDRP_MFG);
        port.BusDescription = BusReportedDescription(present.get(), device);
        port.FriendlyName = RegistryProperty(present.get(), device, SPDRP_FRIENDLYNAME);
        port.Service = RegistryProperty(present.get(), device, SPDRP_SERVICE);
        port.LatencyTimer = DwordValue(opened, "LatencyTimer");
        ports.push_back(std::move(port));
    }
    return ports;
}

const PresentPort* FindPresentPort(const std::vector<PresentPort>& ports, const std::string& port) {
    for (const PresentPort& present : ports) {
        if (SamePortName(present.PortName, port)) {
            return &present;
        }
    }
    return nullptr;
}

}  // namespace lumetra
