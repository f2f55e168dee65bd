// Why a port would not open in a browser: the browser tells the page, not the system, so the
// page shows its words and what to check right after this line.
#include "diagnosis/port_hint.h"
#include "utils/translate.h"

namespace lumetra {

std::string PortOpenHeadline(const std::string& port, const OpenFailure&) {
    return Tr("cannot open {port} in this browser", {{"port", port}});
}

std::string PortOpenHint(const std::string& port, const OpenFailure&, FrontEnd) {
    return Tr("{port} would not open in this browser: what to check follows", {{"port", port}});
}

}  // namespace lumetra
