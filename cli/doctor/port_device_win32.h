// What Windows keeps about the device behind a COM port beyond what `ports` shows: its driver's
// service and, for FTDI's driver, the latency timer it holds each reply for.
#pragma once

#include <optional>
#include <string>

namespace lumetra {

struct PortDevice {
    std::string Service;                   // "FTDIBUS", "usbser", "Serial"; empty when unknown
    std::optional<unsigned> LatencyTimer;  // ms, when the driver keeps one
};

// The present device of the Ports class whose driver took the name `port`; nothing when none
// did (a virtual port, or one that Wine maps to a Unix device). Reads, never writes.
std::optional<PortDevice> FindPortDevice(const std::string& port);

// The system's name and version as the kernel gives it: "Windows 10.0.19045".
std::string WindowsVersion();

}  // namespace lumetra
