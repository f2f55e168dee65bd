#include "cli/commands/flash_several.h"

#include <algorithm>
#include <cstdio>

#include "cli/fleet/fleet.h"
#include "cli/fleet/fleet_setup.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/interrupts/interrupts.h"

namespace lumetra {

int FlashSeveral(const std::vector<std::string>& ports, const std::string& imagePath, bool json,
                 bool quiet) {
    auto prepared = PrepareFleet(imagePath, json, quiet);
    if (const int* status = std::get_if<int>(&prepared)) {
        return *status;
    }
    CatchInterrupts();
    std::vector<DeviceEnd> ends;
    {
        Fleet fleet(std::move(std::get<FleetSettings>(prepared)));
        for (const std::string& port : ports) {
            fleet.Start(port);
        }
        ends = fleet.Finish();
    }
    // In the order the ports were named.
    std::stable_sort(ends.begin(), ends.end(), [&](const DeviceEnd& a, const DeviceEnd& b) {
        return std::find(ports.begin(), ports.end(), a.Port) <
               std::find(ports.begin(), ports.end(), b.Port);
    });
    if (!json && !quiet) {
        std::printf("%s", FleetSummary(ends).c_str());
        std::fflush(stdout);
    }
    DownloadEnded();
    return FleetStatus(ends);
}

}  // namespace lumetra
