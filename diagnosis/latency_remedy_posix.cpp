#include <string>

#include "diagnosis/latency_hint.h"

namespace lumetra {

// The FTDI driver (ftdi_sio) shows its latency timer in sysfs, per tty; it goes back to 16 ms
// when the adapter is plugged in again.
std::string LatencyRemedy(const std::string& port) {
    const std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    const std::string tty = name.rfind("tty", 0) == 0 ? name : "<tty>";
    return "lower the adapter's latency timer to 1 ms: echo 1 | sudo tee "
           "/sys/bus/usb-serial/devices/" +
           tty + "/latency_timer";
}

}  // namespace lumetra
