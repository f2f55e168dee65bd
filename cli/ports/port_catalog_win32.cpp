#include "cli/ports/hardware_id.h"
#include "cli/ports/port_catalog.h"
#include "cli/ports/present_port_win32.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/serial_link.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

// "USB Serial Port (COM3)" -> "USB Serial Port".
std::string WithoutPortName(std::string friendly, const std::string& port) {
    const std::string suffix = " (" + port + ")";
    if (friendly.size() > suffix.size() &&
        SameTextIgnoringCase(friendly.substr(friendly.size() - suffix.size()), suffix)) {
        friendly.resize(friendly.size() - suffix.size());
    }
    return friendly;
}

// A COM port no device claims (a virtual port, or one that Wine maps to a Unix device) is a
// serial port without more to say.
PortEntry Described(const std::string& name, const PresentPort* device) {
    if (device == nullptr) {
        return {name, PortKind::Serial};
    }
    DeviceIdentity identity = ParseDeviceId(device->InstanceId, device->ParentId);
    if (identity.Bus == DeviceBus::Other || identity.VendorId.empty()) {
        // A driver's own enumerator may still name the device in its hardware ID.
        const DeviceIdentity hardware = ParseDeviceId(device->HardwareId);
        if (hardware.Bus != DeviceBus::Other) {
            identity.Bus = hardware.Bus;
            identity.VendorId = hardware.VendorId;
            identity.ProductId = hardware.ProductId;
        }
    }
    PortEntry entry{name, PortKind::Serial};
    switch (identity.Bus) {
        case DeviceBus::Usb:
            entry.Kind = PortKind::UsbSerial;
            entry.Manufacturer = device->Maker;
            entry.Product = device->BusDescription.empty()
                                ? WithoutPortName(device->FriendlyName, name)
                                : device->BusDescription;
            entry.VendorId = identity.VendorId;
            entry.ProductId = identity.ProductId;
            entry.SerialNumber = identity.SerialNumber;
            break;
        case DeviceBus::BuiltIn:
            entry.Kind = PortKind::BuiltIn;
            break;
        case DeviceBus::Bluetooth:
            entry.Kind = PortKind::Bluetooth;
            break;
        case DeviceBus::Other:
            break;
    }
    entry.Driver = device->Service;
    entry.LatencyTimerMs = device->LatencyTimer;
    return entry;
}

}  // namespace

// One walk of the Ports class for all of them.
std::vector<PortEntry> DescribePorts(const TStringList& names) {
    const std::vector<PresentPort> present = PresentPorts();
    std::vector<PortEntry> entries;
    for (const std::string& name : names) {
        if (IsSerialPortName(name)) {
            entries.push_back(Described(name, FindPresentPort(present, name)));
        } else if (PipeIsServed(name)) {
            entries.push_back({name, PortKind::Pipe});
        }
    }
    return entries;
}

PortEntry DescribeSerialPort(const std::string& name, const std::string&) {
    return Described(name, FindPresentPort(PresentPorts(), name));
}

// Windows keeps a serial number in upper case in the instance ID.
bool SameSerialNumber(const std::string& a, const std::string& b) {
    return SameTextIgnoringCase(a, b);
}

PortEntry DescribeNamedPort(const std::string& port) {
    return IsSerialPortName(port) ? DescribeSerialPort(port, "") : PortEntry{port, PortKind::Pipe};
}

// COM3, com3, \\.\COM3 and COM3: are one port to Windows; a pipe's name is compared as
// Windows compares pipe names, case ignored too.
bool SamePort(const std::string& a, const std::string& b) {
    return IsSerialPortName(a) == IsSerialPortName(b) &&
           (IsSerialPortName(a) ? SamePortName(a, b) : SameTextIgnoringCase(a, b));
}

}  // namespace lumetra
