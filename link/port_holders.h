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

// The processes other than this one with the character device `device` (a node's st_rdev)
// open, in the order of their process numbers. `proc`: the /proc folder (tests give their own).
std::vector<PortHolder> PortHolders(dev_t device, const std::string& proc = "/proc");

// "cat (pid 4242), minicom (pid 4250)".
std::string DescribeHolders(const std::vector<PortHolder>& holders);

}  // namespace lumetra
