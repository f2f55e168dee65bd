#include "link/exclusive_ports.h"

namespace lumetra {

// A COM port is opened without sharing (share mode 0), and the system ends that with the
// process's last handle: nothing outlives the process to give back.
void GiveBackEveryPortBeforeExit() {}

}  // namespace lumetra
