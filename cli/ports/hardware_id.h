// What a Windows device instance ID says of the device behind a COM port: the bus it sits on
// and, for USB, its vendor, product and serial number. Portable, so that every form is tested
// on any system.
#pragma once

#include <string>
#include <string_view>

namespace lumetra {

enum class DeviceBus {
    Usb,        // a USB device or one of its interfaces, or the FTDI driver's own bus
    BuiltIn,    // a 16550-compatible UART of the computer (ACPI/PnP PNP0501)
    Bluetooth,  // a Bluetooth serial port (BTHENUM)
    Other,      // anything else: a virtual port, a driver's own enumerator
};

struct DeviceIdentity {
    DeviceBus Bus = DeviceBus::Other;
    // USB only, as Linux's sysfs gives them: four lower-case hex digits; empty when the ID does
    // not say. SerialNumber is empty when the device has none.
    std::string VendorId, ProductId, SerialNumber;
    // One interface of a composite device (&MI_xx): its serial number is its parent's.
    bool Interface = false;
};

// Reads an instance ID such as USB\VID_0403&PID_6001\A50285BI,
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000, USB\VID_2341&PID_8036&MI_00\6&3A1B2C4D&0&0000,
// ACPI\PNP0501\1 or BTHENUM\{00001101-...}_LOCALMFG&0000\7&2B3C&0&000000000000_00000000.
// Hardware and compatible IDs (USB\VID_1A86&PID_7523&REV_0264, USB\Class_02&SubClass_02,
// *PNP0501) give the bus and the IDs, never a serial number.
DeviceIdentity ParseDeviceId(std::string_view id);

// The same, and for an interface of a composite device the serial number of its parent, the
// USB device of the same vendor and product whose instance ID is `parentId`
// (USB\VID_2341&PID_8036\85736323838351F0E1C1).
DeviceIdentity ParseDeviceId(std::string_view id, std::string_view parentId);

}  // namespace lumetra
