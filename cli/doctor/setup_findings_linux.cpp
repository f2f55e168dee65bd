#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/doctor/finding.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/user_groups.h"
#include "link/pipe_link.h"
#include "link/port_holders.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// Above this the adapter holds each reply back long enough to show in a download's time.
constexpr int FastLatencyMs = 1;
constexpr int PagesPerDownload = 512;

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

// May this user open the node; and if not, what to do.
Finding Permission(const std::string& port, const std::string& path, const struct stat& node) {
    if (::access(path.c_str(), R_OK | W_OK) == 0) {
        return {port, "you may open it", false};
    }
    const std::string group = GroupName(node.st_gid);
    const bool groupOpens = (node.st_mode & 0060) == 0060 && node.st_gid != 0;
    if (!groupOpens) {
        return {port,
                "only its owner can open " + path +
                    ": run lumetra-cli as root, or have a udev rule give the port a group",
                true};
    }
    if (JoinedSinceLogin(node.st_gid)) {
        return {port,
                "you were added to the group '" + group +
                    "' after you logged in: log out and in again (or run 'newgrp " + group + "')",
                true};
    }
    return {port,
            "you may not open " + path + ": join the group '" + group + "' (sudo usermod -aG " +
                group + " $USER), then log in again",
            true};
}

}  // namespace

std::vector<Finding> SystemFindings(const std::string& version) {
    utsname system{};
    std::string kernel = "an unknown kernel";
    if (::uname(&system) == 0) {
        kernel = std::string(system.sysname) + " " + system.release + " " + system.machine;
    }
    const std::string release = OsRelease();
    return {{"lumetra-cli", version, false},
            {"system", (release.empty() ? "" : release + ", ") + kernel, false}};
}

std::vector<Finding> PortFindings(const PortEntry& entry) {
    const std::string& port = entry.Name;
    if (!IsSerialPortName(port)) {
        return {{port,
                 PipeIsServed(port) ? "emulator pipe, served"
                                    : "no emulator serves this pipe: start the emulator",
                 !PipeIsServed(port)}};
    }
    const std::string name = port.front() == '/' ? fs::path(port).filename().string() : port;
    const std::string path = port.front() == '/' ? port : "/dev/" + port;
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        return {
            {port, path + " does not exist: check the cable, or run 'lumetra-cli ports'", true}};
    }
    std::vector<Finding> findings;
    const fs::path device = fs::path("/sys/class/tty") / name / "device";
    std::error_code ec;
    const std::string driver = fs::read_symlink(device / "driver", ec).filename().string();
    findings.push_back({port,
                        Describe(DescribeSerialPort(name, "/sys/class/tty")) +
                            (driver.empty() ? "" : "; driver " + driver),
                        false});
    if (const std::string latency = FirstLine(device / "latency_timer"); !latency.empty()) {
        const int ms = std::atoi(latency.c_str());
        if (ms > FastLatencyMs) {
            findings.push_back({port,
                                "the adapter's latency timer is " + latency +
                                    " ms: each page's reply waits up to that, up to " +
                                    std::to_string(ms * PagesPerDownload / 1000) +
                                    " s a download; lumetra-cli asks the driver for low latency "
                                    "when it opens the port, and for good: echo 1 | sudo tee " +
                                    (device / "latency_timer").string(),
                                true});
        } else {
            findings.push_back({port, "the adapter's latency timer is " + latency + " ms", false});
        }
    }
    findings.push_back(Permission(port, path, node));
    if (const auto holders = PortHolders(node.st_rdev); !holders.empty()) {
        findings.push_back({port,
                            "held open by " + DescribeHolders(holders) +
                                ": lumetra-cli will not share it; close that program",
                            true});
    }
    return findings;
}

std::vector<Finding> GrabberFindings() {
    struct Grabber {
        const char* program;
        const char* remedy;
    };
    static const Grabber grabbers[] = {
        {"ModemManager",
         "it probes each new serial port for a modem, sending bytes the calculator takes for "
         "commands: give the adapter a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
        {"brltty",
         "it claims some USB serial adapters for braille displays: remove it when no braille "
         "display is used (sudo apt remove brltty)"},
    };
    std::vector<Finding> findings;
    std::error_code ec;
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end;
         process.increment(ec)) {
        const std::string program = FirstLine(process->path() / "comm");
        for (const Grabber& grabber : grabbers) {
            if (program == grabber.program) {
                findings.push_back({program,
                                    std::string("running (pid ") +
                                        process->path().filename().string() +
                                        "): " + grabber.remedy,
                                    true});
            }
        }
    }
    return findings;
}

}  // namespace lumetra
