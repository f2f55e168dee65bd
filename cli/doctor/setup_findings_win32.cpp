#include <windows.h>

#include "cli/doctor/finding.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/latency_hint.h"
#include "link/pipe_link.h"
#include "utils/translate.h"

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

// RtlGetVersion tells the version the kernel runs; GetVersionEx tells what the program's
// manifest lets it see.
std::string WindowsVersion() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    const auto get = ntdll == nullptr ? nullptr
                                      : reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
                                            ::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (get == nullptr || get(&info) != 0) {
        return Tr("Windows, version unknown");
    }
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

}  // namespace

std::vector<Finding> SystemFindings(const std::string& version) {
    return {{"lumetra-cli", version, false}, {Tr("system"), WindowsVersion(), false}};
}

// A named pipe exists only while its emulator serves it, so a pipe that is listed is served.
// The driver and its timer come from the look at the device that described the port.
std::vector<Finding> PortFindings(const PortEntry& entry) {
    const std::string& port = entry.Name;
    if (entry.Kind == PortKind::Pipe) {
        return {{port, Tr("emulator pipe"), false}};
    }
    if (!PortExists(port)) {
        return {{port,
                 Tr("{port} does not exist: check the cable, or run 'lumetra-cli ports'",
                    {{"port", port}}),
                 true}};
    }
    std::vector<Finding> findings{
        {port,
         Describe(entry) +
             (entry.Driver.empty() ? "" : Tr("; driver {driver}", {{"driver", entry.Driver}})),
         false}};
    if (entry.LatencyTimerMs) {
        findings.push_back(Latency(port, *entry.LatencyTimerMs));
    }
    return findings;
}

// Windows has no program that takes new serial ports for itself as it runs.
std::vector<Finding> GrabberFindings() {
    return {};
}

}  // namespace lumetra
