#include <string>

#include "diagnosis/latency_hint.h"

namespace lumetra {

// FTDI's driver keeps the latency timer per adapter; it stays set across plugging.
std::string LatencyRemedy(const std::string& port) {
    return "lower the adapter's latency timer to 1 ms: Device Manager -> Ports -> " + port +
           " -> Properties -> Port Settings -> Advanced -> Latency Timer (msec): 1";
}

}  // namespace lumetra
