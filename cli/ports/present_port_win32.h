// The device of the Ports class behind a COM port, as SetupAPI keeps it: what `ports` describes
// and what doctor reads its driver's settings from.
#pragma once

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace lumetra {

struct DeviceListCloser {
    void operator()(void* list) const { ::SetupDiDestroyDeviceInfoList(list); }
};
using DeviceList = std::unique_ptr<void, DeviceListCloser>;

struct KeyCloser {
    void operator()(HKEY key) const { ::RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct PresentPort {
    DeviceList Devices;      // the list `Device` belongs to
    SP_DEVINFO_DATA Device;  // the device whose driver took the port's name
    Key Parameters;          // its own key (Enum\<instance>\Device Parameters), opened to read
};

// The present device of the Ports class whose driver took the name `port` ("PortName" in its
// key); nothing when none did (a virtual port, or one that Wine maps to a Unix device).
std::optional<PresentPort> FindPresentPort(const std::string& port);

// A REG_SZ value of `key`; empty when there is none.
std::string TextValue(HKEY key, const char* name);

}  // namespace lumetra
