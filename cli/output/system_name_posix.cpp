/*
 * Builds the system's name from three uname fields, or gives "unknown" when uname fails.
 */
#include <sys/utsname.h>

#include "cli/output/download_log.h"

namespace lumetra {

std::string SystemName() {
    struct utsname name {};
    if (::uname(&name) != 0) {
        return "unknown";
    }
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

}  // namespace lumetra
