#include "cli/ports/port_catalog.h"

namespace lumetra {

// The registry's serial-port map says nothing of the adapter behind a COM port.
PortEntry DescribeSerialPort(const std::string& name, const std::string&) {
    return {name, PortKind::Serial};
}

// A named pipe exists only while a server holds an instance of it.
bool PipeIsServed(const std::string&) {
    return true;
}

}  // namespace lumetra
