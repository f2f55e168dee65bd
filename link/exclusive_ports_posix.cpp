#include <sys/ioctl.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "link/exclusive_ports.h"

namespace lumetra {

namespace {

// The list and its lock live until the process ends: the exit path may run while other
// threads still close their ports.
struct Held {
    std::mutex mutex;
    std::set<int> handles;
};

Held& Ports() {
    static Held* const held = new Held;
    return *held;
}

}  // namespace

bool TakeExclusive(int handle) {
    Held& held = Ports();
    // Taken and listed in one step, so that the exit path sees every port that is exclusive.
    const std::lock_guard lock(held.mutex);
    if (::ioctl(handle, TIOCEXCL) != 0) {
        return errno == EINVAL || errno == ENOTTY;
    }
    held.handles.insert(handle);
    return true;
}

void GiveBackExclusive(int handle) {
    Held& held = Ports();
    const std::lock_guard lock(held.mutex);
    if (held.handles.erase(handle) != 0) {
        ::ioctl(handle, TIOCNXCL);
    }
}

void GiveBackEveryPortBeforeExit() {
    Held& held = Ports();
    // Kept locked: the process ends with this thread.
    held.mutex.lock();
    for (const int handle : held.handles) {
        ::ioctl(handle, TIOCNXCL);
    }
    held.handles.clear();
}

}  // namespace lumetra
