#include "cli/diagnosis/finding.h"
#include "cli/ports/port_catalog.h"
#include "link/pipe_link.h"

namespace lumetra {

std::vector<Finding> SystemFindings(const std::string& version) {
    return {{"lumetra-cli", version, false}, {"system", "Windows", false}};
}

// The registry's serial-port map tells no more than the port's kind.
std::vector<Finding> PortFindings(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return {{port, "emulator pipe", false}};
    }
    return {{port, Describe(DescribeSerialPort(port, "")), false}};
}

std::vector<Finding> GrabberFindings() {
    return {};
}

}  // namespace lumetra
