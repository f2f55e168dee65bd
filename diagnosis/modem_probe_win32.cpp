#include "diagnosis/modem_probe.h"

namespace lumetra {

bool ModemManagerMayProbe(const std::string&, const std::string&, const std::string&) {
    return false;
}

}  // namespace lumetra
