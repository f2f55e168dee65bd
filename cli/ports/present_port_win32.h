// The devices of the Ports class, as SetupAPI keeps them: what `ports` describes each COM port
// by and what doctor reads its driver's settings from. One walk of the class reads them all.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// A present device of the Ports class whose driver took a port name.
struct PresentPort {
    std::string PortName;    // "COM3", as its driver took it ("PortName" in its key)
    std::string InstanceId;  // USB\VID_0403&PID_6001\A50285BI
    std::string ParentId;    // its parent's instance ID: the USB device of an interface
    std::string HardwareId;  // the first of its hardware IDs
    std::string Maker, BusDescription, FriendlyName;  // as the device and its driver tell them
    std::string Service;                              // "FTDIBUS", "usbser", "Serial"
    std::optional<unsigned> LatencyTimer;  // ms: FTDI's driver keeps one ("Device Parameters")
};

// Every present device of the Ports class whose driver took a port name, read in one walk.
// Reads, never writes.
std::vector<PresentPort> PresentPorts();

// The one of `ports` whose driver took the name `port`; none for a port that no device claims (a
// virtual port, or one that Wine maps to a Unix device).
const PresentPort* FindPresentPort(const std::vector<PresentPort>& ports, const std::string& port);

}  // namespace lumetra
