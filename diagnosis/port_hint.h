// Why a port could not be opened, said so that the user knows what to do next. `flash`, `watch`
// and the station say it under a failed open, `doctor` as its finding: one answer each.
#pragma once

#include <string>

#include "diagnosis/flash_facts.h"
#include "link/io_object.h"

namespace lumetra {

// "cannot open /dev/ttyUSB0: permission denied": the command line's sentence of the failed open.
// `failure`: the open's LastOpenFailure, on the thread that opened.
std::string PortOpenHeadline(const std::string& port, const OpenFailure& failure);

// The line under it: the cause and what to do.
std::string PortOpenHint(const std::string& port, const OpenFailure& failure, FrontEnd speaker);

// POSIX systems: what keeps this user from opening the serial port `port` (ttyUSB0, a path, a
// link), from its node's owner, group and mode, and what to do about it.
std::string PermissionAdvice(const std::string& port, FrontEnd speaker);

// POSIX systems: the port is held by another program: the programs `scan` saw, or that the
// holder is out of this user's sight, and what to do.
std::string HoldersAdvice(const std::string& port, const HolderScan& scan, FrontEnd speaker);

}  // namespace lumetra
