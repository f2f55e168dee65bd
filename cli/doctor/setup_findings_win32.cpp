#include <windows.h>

#include "cli/doctor/finding.h"
#include "cli/doctor/port_device_win32.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/latency_hint.h"
#include "link/pipe_link.h"

namespace lumetra {

namespace {

// FTDI's driver holds each reply for its latency timer: about that much per page.
Finding Latency(const std::string& port, unsigned ms) {
    const TimerReading reading = ReadingOf(static_cast<int>(ms), LatencySourceOf(port).Remedy);
    return {port, reading.Line, reading.Slow};
}

// The system's DOS device name of the port exists: looking it up opens nothing.
bool PortExists(const std::string& port) {
    char target[1024];
    return ::QueryDosDeviceA(port.c_str(), target, sizeof target) != 0;
}

}  // namespace

std::vector<Finding> SystemFindings(const std::string& version) {
    return {{"lumetra-cli", version, false}, {"system", WindowsVersion(), false}};
}

// A named pipe exists only while its emulator serves it, so a pipe that is listed is served.
std::vector<Finding> PortFindings(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return {{port, "emulator pipe", false}};
    }
    if (!PortExists(port)) {
        return {
            {port, port + " does not exist: check the cable, or run 'lumetra-cli ports'", true}};
    }
    const std::optional<PortDevice> device = FindPortDevice(port);
    const std::string driver =
        device && !device->Service.empty() ? "; driver " + device->Service : "";
    std::vector<Finding> findings{{port, Describe(DescribeSerialPort(port, "")) + driver, false}};
    if (device && device->LatencyTimer) {
        findings.push_back(Latency(port, *device->LatencyTimer));
    }
    return findings;
}

// Windows has no program that takes new serial ports for itself as it runs.
std::vector<Finding> GrabberFindings() {
    return {};
}

}  // namespace lumetra
