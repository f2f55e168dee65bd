#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

#include "link/serial_node.h"

namespace fs = std::filesystem;

namespace lumetra {

std::string SerialPortPath(const std::string& port) {
    return port.front() == '/' ? port : "/dev/" + port;
}

std::optional<SerialNode> FindSerialNode(const std::string& port, const std::string& sysDevChar) {
    if (port.empty()) {
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path path = fs::canonical(SerialPortPath(port), ec);
    struct stat node {};
    if (ec || ::stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
        return std::nullopt;
    }
    SerialNode found{path.string(), node.st_rdev, {}, false};
    const unsigned major = ::major(node.st_rdev);
    found.PseudoTerminal =
        major >= UNIX98_PTY_SLAVE_MAJOR && major < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
    // sysfs names the device by its number: ../../devices/.../tty/ttyUSB0.
    const fs::path device =
        fs::read_symlink(fs::path(sysDevChar) /
                             (std::to_string(major) + ":" + std::to_string(::minor(node.st_rdev))),
                         ec);
    if (!ec) {
        found.Tty = device.filename().string();
    }
    return found;
}

}  // namespace lumetra
