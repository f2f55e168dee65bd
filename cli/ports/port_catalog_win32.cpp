// clang-format off
#include <windows.h>
// The property keys are defined here, not taken from a library.
#include <initguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include "cli/ports/hardware_id.h"
#include "cli/ports/port_catalog.h"
#include "cli/ports/present_port_win32.h"
#include "link/pipe_link.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

// A REG_SZ or REG_MULTI_SZ property as text; a multi-string's first entry.
std::string RegistryProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    char text[1024] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyA(devices, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text), sizeof text - 2,
                                             nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    return text;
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
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

// "USB Serial Port (COM3)" -> "USB Serial Port".
std::string WithoutPortName(std::string friendly, const std::string& port) {
    const std::string suffix = " (" + port + ")";
    if (friendly.size() > suffix.size() &&
        SameTextIgnoringCase(friendly.substr(friendly.size() - suffix.size()), suffix)) {
        friendly.resize(friendly.size() - suffix.size());
    }
    return friendly;
}

PortEntry Described(const std::string& name, HDEVINFO devices, SP_DEVINFO_DATA& device) {
    char instance[512] = {};  // an instance ID holds at most 200 characters
    ::SetupDiGetDeviceInstanceIdA(devices, &device, instance, sizeof instance, nullptr);
    DeviceIdentity identity = ParseDeviceId(instance);
    if (identity.Bus == DeviceBus::Other || identity.VendorId.empty()) {
        // A driver's own enumerator may still name the device in its hardware ID.
        const DeviceIdentity hardware =
            ParseDeviceId(RegistryProperty(devices, device, SPDRP_HARDWAREID));
        if (hardware.Bus != DeviceBus::Other) {
            identity.Bus = hardware.Bus;
            identity.VendorId = hardware.VendorId;
            identity.ProductId = hardware.ProductId;
        }
    }
    switch (identity.Bus) {
        case DeviceBus::Usb: {
            PortEntry entry{name, PortKind::UsbSerial};
            entry.Manufacturer = RegistryProperty(devices, device, SPDRP_MFG);
            entry.Product = BusReportedDescription(devices, device);
            if (entry.Product.empty()) {
                entry.Product =
                    WithoutPortName(RegistryProperty(devices, device, SPDRP_FRIENDLYNAME), name);
            }
            entry.VendorId = identity.VendorId;
            entry.ProductId = identity.ProductId;
            entry.SerialNumber = identity.SerialNumber;
            return entry;
        }
        case DeviceBus::BuiltIn:
            return {name, PortKind::BuiltIn};
        case DeviceBus::Bluetooth:
            return {name, PortKind::Bluetooth};
        case DeviceBus::Other:
            break;
    }
    return {name, PortKind::Serial};
}

}  // namespace

// The devices of the Ports class that are present, matched by the port name their driver took.
// A COM port no device claims (a virtual port, or one that Wine maps to a Unix device) is a
// serial port without more to say.
PortEntry DescribeSerialPort(const std::string& name, const std::string&) {
    if (auto found = FindPresentPort(name)) {
        return Described(name, found->Devices.get(), found->Device);
    }
    return {name, PortKind::Serial};
}

PortEntry DescribeNamedPort(const std::string& port) {
    return IsSerialPortName(port) ? DescribeSerialPort(port, "") : PortEntry{port, PortKind::Pipe};
}

bool SamePort(const std::string& a, const std::string& b) {
    return a == b;
}

// A named pipe exists only while a server holds an instance of it.
bool PipeIsServed(const std::string&) {
    return true;
}

}  // namespace lumetra
