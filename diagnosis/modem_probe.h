// ModemManager opens each new serial port that udev does not mark ID_MM_DEVICE_IGNORE and
// writes AT commands to it, to see whether a modem answers: bytes a calculator takes for its
// own, and answers that break a download. What a normal user can see of it: whether it runs (a
// process's name is everyone's to read) and what udev says of the port (its database too).
#pragma once

#include <string>

#include "utils/translate.h"

namespace lumetra {

// Linux: the pid of the running ModemManager; 0 when none runs.
int ModemManagerPid(const std::string& proc = "/proc");

// Linux: ModemManager runs and may probe the serial port `port` (ttyUSB0, a path, a link): a port
// udev tells it of (a pseudo-terminal is none) and that udev does not mark
// ID_MM_DEVICE_IGNORE. `udevData`: udev's database of devices (tests give their own). Always
// false on Windows, which has no ModemManager.
bool ModemManagerMayProbe(const std::string& port, const std::string& proc = "/proc",
                          const std::string& udevData = "/run/udev/data");

// What to do about it.
inline constexpr const char* ModemManagerRemedy =
    N_("give the adapter a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\", or stop ModemManager "
       "while flashing (sudo systemctl stop ModemManager)");

}  // namespace lumetra
