#include "cli/commands/flash_several.h"

#include <algorithm>
#include <cstdio>

#include "cli/fleet/fleet.h"
#include "cli/fleet/fleet_setup.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/download_log.h"
#include "cli/output/shell_quote.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports) {
    std::vector<std::string> words = {program, "flash"};
    if (!options.ExpectSha256.empty()) {
        words.insert(words.end(), {"--expect-sha256", options.ExpectSha256});
    }
    if (!options.Log.empty()) {
        words.insert(words.end(), {"--log", options.Log});
    }
    for (const std::string& port : ports) {
        words.insert(words.end(), {"--port", port});
    }
    // An image whose name begins with a dash is not an option.
    if (options.Image.starts_with("-")) {
        words.push_back("--");
    }
    words.push_back(options.Image);
    return ShellCommands(words);
}

int FlashSeveral(const std::vector<std::string>& ports, const FlashOptions& options,
                 const std::string& program) {
    bool logOpened = false;
    const LogFile log = OpenLog(options.Log, logOpened);
    if (!logOpened) {
        return Usage;
    }
    auto prepared = PrepareFleet(options.Image, options.ExpectSha256, options.Json, options.Quiet);
    if (const int* status = std::get_if<int>(&prepared)) {
        return *status;
    }
    const std::string sha256 = std::get<FleetSettings>(prepared).ImageSha256;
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
    if (log) {
        for (const DeviceEnd& end : ends) {
            AppendLog(log, end.Json, end.Port, end.Identity);
        }
    }
    if (!options.Json && !options.Quiet) {
        const std::vector<std::string> failed = FailedPorts(ends);
        std::printf("%s%s", FleetSummary(ends, sha256).c_str(),
                    failed.empty()
                        ? ""
                        : RetryAdvice(ends, RetryCommand(program, options, failed)).c_str());
        std::fflush(stdout);
    }
    DownloadEnded();
    return FleetStatus(ends);
}

}  // namespace lumetra
