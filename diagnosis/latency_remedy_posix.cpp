#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "diagnosis/latency_hint.h"
#include "link/pipe_link.h"
#include "link/serial_node.h"
#include "utils/shell_quote.h"
#include "utils/translate.h"

namespace lumetra {

// The FTDI driver (ftdi_sio) shows its latency timer in sysfs, per tty; it goes back to 16 ms
// when the adapter is plugged in again. The other drivers have none.
std::string LatencyTimerFile(const std::string& tty) {
    return "/sys/bus/usb-serial/devices/" + tty + "/latency_timer";
}

LatencySource LatencySourceOf(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return {true, {}};
    }
    const std::optional<SerialNode> node = FindSerialNode(port);
    if (!node) {
        return {};
    }
    if (node->PseudoTerminal) {
        return {true, {}};
    }
    std::error_code ec;
    if (node->Tty.empty() || !std::filesystem::exists(LatencyTimerFile(node->Tty), ec)) {
        return {};
    }
    const std::string ms = std::to_string(FastLatencyTimerMs);
    return {false,
            Tr("lower the adapter's latency timer to {ms} ms: {command}",
               {{"ms", ms},
                {"command", ShellCommand({"echo", ms}) + " | " +
                                ShellCommand({"sudo", "tee", LatencyTimerFile(node->Tty)})}})};
}

}  // namespace lumetra
