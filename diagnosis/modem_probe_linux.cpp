#include "diagnosis/modem_probe.h"

#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "link/pipe_link.h"
#include "link/serial_node.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

// udev's entry for a character device: c<major>:<minor>, a property a line "E:NAME=VALUE".
bool MarkedIgnore(dev_t device, const std::string& udevData) {
    std::ifstream entry(fs::path(udevData) / ("c" + std::to_string(::major(device)) + ":" +
                                              std::to_string(::minor(device))));
    for (std::string line; std::getline(entry, line);) {
        if (line == "E:ID_MM_DEVICE_IGNORE=1") {
            return true;
        }
    }
    return false;
}

}  // namespace

int ModemManagerPid(const std::string& proc) {
    std::error_code ec;
    for (fs::directory_iterator process(proc, ec), end; !ec && process != end;
         process.increment(ec)) {
        std::string program;
        std::getline(std::ifstream(process->path() / "comm"), program);
        if (program == "ModemManager") {
            try {
                return std::stoi(process->path().filename().string());
            } catch (const std::exception&) {
                continue;  // "self", "thread-self"
            }
        }
    }
    return 0;
}

bool ModemManagerMayProbe(const std::string& port, const std::string& proc,
                          const std::string& udevData) {
    if (!IsSerialPortName(port)) {
        return false;
    }
    const std::optional<SerialNode> node = FindSerialNode(port);
    return node && !node->PseudoTerminal && !node->Tty.empty() &&
           !MarkedIgnore(node->Device, udevData) && ModemManagerPid(proc) != 0;
}

}  // namespace lumetra
