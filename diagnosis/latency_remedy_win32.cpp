#include <string>

#include "diagnosis/latency_hint.h"
#include "link/pipe_link.h"

namespace lumetra {

// FTDI's driver keeps the latency timer per adapter; it stays set across plugging.
LatencySource LatencySourceOf(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return {true, {}};
    }
    return {false, "lower the adapter's latency timer to 1 ms: Device Manager -> Ports -> " + port +
                       " -> Properties -> Port Settings -> Advanced -> Latency Timer (msec): 1"};
}

}  // namespace lumetra
