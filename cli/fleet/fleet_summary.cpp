#include "cli/fleet/fleet_summary.h"

#include <algorithm>
#include <cstdio>

#include "cli/diagnosis/exit_status.h"

namespace lumetra {

namespace {

std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, text.size()), ' ');
}

}  // namespace

std::string FleetSummary(const std::vector<DeviceEnd>& ends) {
    std::size_t portWidth = 0, outcomeWidth = 0, failed = 0;
    for (const DeviceEnd& end : ends) {
        portWidth = std::max(portWidth, end.Port.size());
        outcomeWidth = std::max(outcomeWidth, end.Result.Outcome.size());
        failed += end.Result.Status == Success ? 0 : 1;
    }
    std::string text = std::to_string(ends.size()) +
                       " calculators: " + std::to_string(ends.size() - failed) + " flashed, " +
                       std::to_string(failed) + " failed\n";
    for (const DeviceEnd& end : ends) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%6.1f s", end.Seconds);
        std::string line = "  " + Padded(end.Port, portWidth) + "  " +
                           Padded(end.Result.Outcome, outcomeWidth) + "  " + seconds;
        if (!end.Message.empty()) {
            line += "  " + end.Message;
        }
        text += line + "\n";
    }
    return text;
}

int FleetStatus(const std::vector<DeviceEnd>& ends) {
    int status = Success;
    for (const DeviceEnd& end : ends) {
        if (end.Result.Status > 128) {
            return end.Result.Status;
        }
        if (end.Result.Status != Success) {
            status = SomeFailed;
        }
    }
    return status;
}

}  // namespace lumetra
