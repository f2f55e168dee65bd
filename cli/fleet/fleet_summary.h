// What lumetra-cli says after several downloads: the summary and the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/fleet/fleet.h"
#include "utils/shell_quote.h"

namespace lumetra {

// A heading ("3 calculators: 2 flashed, 1 failed", then the image's SHA-256), then one line per
// device in the order given: its port, its outcome, its seconds and, for a failure, the
// download's message.
std::string FleetSummary(const std::vector<DeviceEnd>& ends, const std::string& sha256);

// After a run with failures: what each failed calculator needs before it is tried again, then
// `retry`, the command that tries just those, a line for each shell ("then run, in cmd.exe:",
// "or in PowerShell:"). Empty when none failed.
std::string RetryAdvice(const std::vector<DeviceEnd>& ends, const std::vector<ShellLine>& retry);

// The failed ends' ports, in the order given.
std::vector<std::string> FailedPorts(const std::vector<DeviceEnd>& ends);

// 0 when every download succeeded (or there was none); 128 + the signal when an interrupt
// stopped one; else SomeFailed.
int FleetStatus(const std::vector<DeviceEnd>& ends);
// The same status, taken one end at a time: `status` is that of the ends before `end`.
int FleetStatus(int status, const DeviceEnd& end);

}  // namespace lumetra
