#include <string>

#include "diagnosis/latency_hint.h"
#include "link/pipe_link.h"
#include "utils/translate.h"

namespace lumetra {

// FTDI's driver keeps the latency timer per adapter; it stays set across plugging.
LatencySource LatencySourceOf(const std::string& port) {
    if (!IsSerialPortName(port)) {
        return {true, {}};
    }
    // TRANSLATORS: the names in Device Manager are Windows' own in the user's language.
    return {false,
            Tr("lower the adapter's latency timer to 1 ms: Device Manager -> Ports -> "
               "{port} -> Properties -> Port Settings -> Advanced -> Latency Timer (msec): 1",
               {{"port", port}})};
}

}  // namespace lumetra
