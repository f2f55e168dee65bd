// The ports a person may choose from, each with what it is: a USB serial adapter (maker,
// product, VID:PID, serial number), a built-in serial port, or an emulator's pipe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utils/utils.h"

namespace lumetra {

enum class PortKind {
    UsbSerial,       // an adapter on a USB cable
    BuiltIn,         // a serial port of the computer itself
    Serial,          // a serial port the system tells nothing more about
    Pipe,            // a calculator emulator's pipe
    Bluetooth,       // a Bluetooth serial port: never a calculator's cable, never chosen unasked
    PseudoTerminal,  // a pty's slave: an emulator's or a bridge's line, only ever named
};

struct PortEntry {
    PortEntry(std::string name, PortKind kind) : Name(std::move(name)), Kind(kind) {}

    std::string Name;
    PortKind Kind;
    // USB adapters only, each as the device tells it (possibly empty).
    std::string Manufacturer, Product, VendorId, ProductId, SerialNumber;
    // Windows only, from the same look at the device: its driver's service ("FTDIBUS",
    // "usbser") and the latency timer that FTDI's driver holds each reply for, in ms. Linux's
    // doctor reads both from sysfs.
    std::string Driver;
    std::optional<unsigned> LatencyTimerMs;
};

// The entries of `names` (as GetPortList gives them), described from one look at the system;
// pipes that no emulator serves any more are left out.
std::vector<PortEntry> DescribePorts(const TStringList& names);

// A serial port named as in /sys/class/tty, described from the tty folder `sysClassTty` (tests
// give a tree of their own). On Windows a COM port, described by the device of the Ports class
// whose driver took that name (`sysClassTty` unused).
PortEntry DescribeSerialPort(const std::string& name, const std::string& sysClassTty);

// The port a person named, however they named it (ttyUSB0, /dev/ttyUSB0, a by-id link, any
// link; an emulator pipe), described by the device it leads to; Name stays as given.
PortEntry DescribeNamedPort(const std::string& port);

// True when the names `a` and `b` (as --port takes them) lead to the same device.
bool SamePort(const std::string& a, const std::string& b);
// Whether two serial numbers are one as this system keeps them: on Linux as the device tells it;
// on Windows, which keeps them in upper case in its instance IDs, whatever their case.
bool SameSerialNumber(const std::string& a, const std::string& b);

// "USB serial adapter: FTDI FT232R USB UART, 0403:6001, serial A6008isP", "built-in serial
// port", "serial port", "emulator pipe", "Bluetooth serial port", "pseudo-terminal".
std::string Describe(const PortEntry& entry);

// The ports a calculator is likely behind, for --all and watch: the USB serial ports and the
// emulator pipes.
std::vector<std::string> CalculatorPorts(const std::vector<PortEntry>& entries);

// Without --port: the one USB serial port or emulator pipe when there is exactly one; nothing
// when that is no choice. A built-in port is never chosen unasked: waking one that no calculator
// is behind costs seconds and sends bytes to whatever is.
std::optional<std::string> ChooseDefaultPort(const std::vector<PortEntry>& entries);

}  // namespace lumetra
