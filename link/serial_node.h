// What a serial port's name leads to (Linux): the device node, every link followed, and the
// device behind it. People name one port in many ways (ttyUSB0, /dev/ttyUSB0, a link under
// /dev/serial/by-id or by-path, a link of their own); the device is the same for all of them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace lumetra {

struct SerialNode {
    std::string Path;  // the node itself: /dev/ttyUSB0, /dev/pts/3
    dev_t Device = 0;  // its st_rdev
    // Its name under /sys/class/tty (ttyUSB0), from the device number, whatever the node is
    // called; empty where sysfs has none, as for a pseudo-terminal.
    std::string Tty;
    bool PseudoTerminal = false;  // the slave end of a pty: an emulator, socat, a test
};

// "/dev/ttyUSB0" for "ttyUSB0"; a path as it is.
std::string SerialPortPath(const std::string& port);

// The node of the serial port `port` (as SerialPortPath reads it); nothing when the name leads
// to no character device. `sysDevChar`: the folder of sysfs's device numbers (tests give one).
std::optional<SerialNode> FindSerialNode(const std::string& port,
                                         const std::string& sysDevChar = "/sys/dev/char");

}  // namespace lumetra
