// The serial ports of a POSIX system, read from sysfs without opening any port.
#pragma once

#include <string>

#include "utils/utils.h"

namespace lumetra {

// Appends the names of the ttys under `sysClassTty` that have a real device behind them and a
// node in `devDir`; 8250 ports whose UART type is unknown are left out. Sorts like
// GetComPortList when `sort` is true.
void GetComPortListFrom(TStringList& list, bool sort, const std::string& sysClassTty,
                        const std::string& devDir);

}  // namespace lumetra
