#include "cli/commands/flash_ports.h"

#include <cstdio>
#include <filesystem>

#include "cli/fleet/fleet.h"
#include "cli/fleet/fleet_setup.h"
#include "cli/fleet/fleet_summary.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/download_end.h"
#include "cli/output/json_text.h"
#include "cli/output/progress_mode.h"
#include "cli/output/saved_file.h"
#include "cli/output/shell_quote.h"
#include "cli/output/trace_printer.h"
#include "diagnosis/exit_status.h"
#include "utils/path_text.h"

namespace lumetra {

namespace {

// A file named on the command line, as a whole path: the retry command works from any folder.
std::string WholePath(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(PathFromUtf8(name), ec);
    return ec ? name : Utf8FromPath(whole);
}

}  // namespace

std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports) {
    std::vector<std::string> words = {program, "flash"};
    if (!options.ExpectSha256.empty()) {
        words.insert(words.end(), {"--expect-sha256", options.ExpectSha256});
    }
    if (!options.Log.empty()) {
        words.insert(words.end(), {"--log", WholePath(options.Log)});
    }
    for (const std::string& port : ports) {
        words.insert(words.end(), {"--port", port});
    }
    // An image whose name begins with a dash is not an option.
    const std::string image = WholePath(options.Image);
    if (image.starts_with("-")) {
        words.push_back("--");
    }
    words.push_back(image);
    return ShellCommands(words);
}

int UsageEnd(const std::vector<std::string>& lines, const FlashOptions& options) {
    const ProgressMode mode = ChooseProgress({options.Json, options.Quiet, options.Trace});
    CliObserver observer(SinkAlone(mode), "");
    for (const std::string& line : lines) {
        observer.Say(line);
    }
    if (options.Json) {
        std::printf("%s\n", JsonLine(JsonEnd(observer, "usage", Usage, std::nullopt, "")).c_str());
    }
    return Usage;
}

int FlashPorts(const std::vector<std::string>& ports, bool alone, const FlashOptions& options,
               const std::string& program) {
    auto prepared = PrepareFleet({.ImagePath = options.Image,
                                  .ExpectSha256 = options.ExpectSha256,
                                  .LogPath = options.Log,
                                  .Json = options.Json,
                                  .Quiet = options.Quiet,
                                  .Alone = alone,
                                  .Trace = options.Trace,
                                  .Ports = ports});
    if (const int* status = std::get_if<int>(&prepared)) {
        return *status;
    }
    FleetSettings& settings = std::get<FleetSettings>(prepared);
    if (!options.Backup.empty()) {
        // Refused before the port is touched, as read refuses it.
        if (const std::string refusal = RefuseToReplace(options.Backup, options.Force);
            !refusal.empty()) {
            return UsageEnd({"error: " + refusal}, options);
        }
        settings.Backup = options.Backup;
        settings.ReplaceBackup = options.Force;
    }
    const std::string sha256 = settings.ImageSha256;
    CatchInterrupts();
    if (options.Trace) {
        StartTrace(stderr);
    }
    Fleet fleet(std::move(settings));
    for (const std::string& port : ports) {
        fleet.Start(port);
    }
    const std::vector<DeviceEnd> ends = fleet.Finish();
    if (alone) {
        DownloadEnded();
        return ends.front().Result.Status;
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
