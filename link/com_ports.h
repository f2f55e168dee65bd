// The computer's serial ports. On POSIX systems they are read from sysfs without opening any
// port; on Windows from the registry's serial-port map.
#pragma once

#include <string>

#include "utils/utils.h"

namespace lumetra {

// Appends the computer's serial port names to `list` (which is not emptied first) and,
// when `sort` is true, sorts the whole list with letter case ignored.
void GetComPortList(TStringList& list, bool sort);

// Appends the names of the ttys under `sysClassTty` that have a real device behind them and a
// node in `devDir`; 8250 ports whose UART type is unknown are left out. Sorts like
// GetComPortList when `sort` is true.
void GetComPortListFrom(TStringList& list, bool sort, const std::string& sysClassTty,
                        const std::string& devDir);

}  // namespace lumetra
