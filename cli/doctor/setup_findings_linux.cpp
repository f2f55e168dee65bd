#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/doctor/finding.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/latency_hint.h"
#include "diagnosis/modem_probe.h"
#include "diagnosis/port_hint.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/port_holders.h"
#include "link/serial_node.h"
#include "utils/shell_quote.h"
#include "utils/translate.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

std::string FirstLine(const fs::path& file) {
    std::string line;
    std::getline(std::ifstream(file), line);
    return line;
}

std::string OsRelease() {
    std::ifstream in("/etc/os-release");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("PRETTY_NAME=")) {
            std::string name = line.substr(12);
            std::erase(name, '"');
            return name;
        }
    }
    return "";
}

// The driver of the serial device `device` (a sysfs folder). Since Linux 6.5 a tty's device is the
// serial core's own port, whose drivers ("port", "ctrl") are the same for every port: the driver
// that tells is the controller's, further up.
std::string DriverOf(fs::path device) {
    std::error_code ec;
    for (int up = 0; up < 3; ++up, device = fs::canonical(device, ec).parent_path()) {
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        if (ec) {
            return "";
        }
        if (driver.parent_path().parent_path().filename() != "serial-base") {
            return driver.filename().string();
        }
    }
    return "";
}

}  // namespace

std::vector<Finding> SystemFindings(const std::string& version) {
    utsname system{};
    std::string kernel = Tr("an unknown kernel");
    if (::uname(&system) == 0) {
        kernel = std::string(system.sysname) + " " + system.release + " " + system.machine;
    }
    const std::string release = OsRelease();
    return {{"lumetra-cli", version, false},
            {Tr("system"), (release.empty() ? "" : release + ", ") + kernel, false}};
}

std::vector<Finding> PortFindings(const PortEntry& entry) {
    const std::string& port = entry.Name;
    if (!IsSerialPortName(port)) {
        return {{port,
                 PipeIsServed(port) ? Tr("emulator pipe, served")
                                    : Tr("no emulator serves this pipe: start the emulator"),
                 !PipeIsServed(port)}};
    }
    const std::string path = SerialPortPath(port);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {{port,
                 OrListThePorts(Tr("{path} does not exist: check the cable", {{"path", path}}),
                                FrontEnd::CommandLine),
                 true}};
    }
    const std::optional<SerialNode> node = FindSerialNode(port);
    if (!node) {
        return {{port, PortOpenHint(port, {ENOTTY, {}}, FrontEnd::CommandLine), true}};
    }
    std::vector<Finding> findings;
    const std::string driver =
        node->Tty.empty() ? "" : DriverOf(fs::path("/sys/class/tty") / node->Tty / "device");
    findings.push_back(
        {port,
         Describe(entry) + (driver.empty() ? "" : Tr("; driver {driver}", {{"driver", driver}})) +
             (node->Path == path ? "" : Tr("; a link to {path}", {{"path", node->Path}})),
         false});
    if (const std::string latency = node->Tty.empty() ? "" : FirstLine(LatencyTimerFile(node->Tty));
        !latency.empty()) {
        const TimerReading reading =
            ReadingOf(std::atoi(latency.c_str()), LatencySourceOf(port).Remedy);
        findings.push_back({port, reading.Line, reading.Slow});
    }
    if (::access(node->Path.c_str(), R_OK | W_OK) == 0) {
        findings.push_back({port, Tr("you may open it"), false});
    } else {
        findings.push_back({port, PermissionAdvice(port, FrontEnd::CommandLine), true});
    }
    if (const HolderScan scan = FindPortHolders(node->Device); !scan.Holders.empty()) {
        findings.push_back({port, HoldersAdvice(port, scan, FrontEnd::CommandLine), true});
    } else if (scan.Unseen > 0) {
        findings.push_back(
            {port,
             Tr("no program of yours holds it; other users' programs are out of "
                "your sight ({command} sees them all)",
                {{"command", ShellCommand({"sudo", "lumetra-cli", "doctor", "--port", port})}}),
             false});
    }
    if (ModemManagerMayProbe(port)) {
        findings.push_back({port,
                            Tr("ModemManager may open it to probe it for a modem, writing to the "
                               "calculator on the way: {remedy}",
                               {{"remedy", Tr(ModemManagerRemedy)}}),
                            true});
    }
    return findings;
}

std::vector<Finding> GrabberFindings() {
    std::vector<Finding> findings;
    if (const int pid = ModemManagerPid(); pid != 0) {
        findings.push_back({"ModemManager",
                            Tr("running (pid {pid}): it probes each new serial port that udev "
                               "does not mark ID_MM_DEVICE_IGNORE; each port's lines say whether "
                               "it may",
                               {{"pid", std::to_string(pid)}}),
                            false});
    }
    std::error_code ec;
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end;
         process.increment(ec)) {
        if (FirstLine(process->path() / "comm") == "brltty") {
            findings.push_back({"brltty",
                                Tr("running (pid {pid}): it claims some USB serial adapters "
                                   "for braille displays: remove it when no braille display is "
                                   "used (sudo apt remove brltty)",
                                   {{"pid", process->path().filename().string()}}),
                                true});
        }
    }
    return findings;
}

}  // namespace lumetra
