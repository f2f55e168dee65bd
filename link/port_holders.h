// The programs that hold a serial port open, as /proc tells them (Linux): a modem manager
// probing a new port, a terminal left open, a plain `cat`. Only the processes that the system
// lets us look into are seen: our own user's, or all of them for root.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumetra {

struct PortHolder {
    pid_t Pid;
    std::string Program;  // its name, as /proc/PID/comm has it
};

// What one look through /proc found.
struct HolderScan {
    std::vector<PortHolder> Holders;  // in the order of their process numbers
    // The processes whose descriptors the system kept from us (other users', unless we are
    // root): any of them may hold the port unseen.
    int Unseen = 0;
};

// The processes other than this one with the character device `device` (a node's st_rdev)
// open. The process that holds the master of the pseudo-terminal `device` is the line's far
// end (an emulator, socat), not a holder, even where it keeps the slave open as well.
// `proc`: the /proc folder (tests give their own).
HolderScan FindPortHolders(dev_t device, const std::string& proc = "/proc");

// "cat (pid 4242), minicom (pid 4250)".
std::string DescribeHolders(const std::vector<PortHolder>& holders);

}  // namespace lumetra
