#include "cli/fleet/fleet_setup.h"

#include "cli/output/download_end.h"
#include "cli/output/image_once.h"
#include "cli/ports/port_match.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

std::variant<FleetSettings, int> PrepareFleet(const FleetRequest& request) {
    FleetSettings settings;
    settings.ImagePath = request.ImagePath;
    settings.Json = request.Json;
    settings.Quiet = request.Quiet;
    settings.Alone = request.Alone;
    settings.Progress = ChooseProgress({.Json = request.Json,
                                        .Quiet = request.Quiet,
                                        .Trace = request.Trace,
                                        .Block = !request.Alone});

    const std::string port = request.Alone ? request.Ports.front() : "";
    CliObserver observer(SinkAlone(settings.Progress), port);
    auto read = ReadImageOnce(request.ImagePath, request.ExpectSha256, observer);
    if (const auto* refusal = std::get_if<ImageRefusal>(&read)) {
        Conclude(observer, refusal->Said, refusal->Result, request.Json, false, refusal->Sha256);
        if (!request.LogPath.empty()) {
            if (const auto log = DownloadLog::Open(request.LogPath)) {
                const auto end = JsonEnd(observer, refusal->Said.Outcome, refusal->Said.Status,
                                         refusal->Result, refusal->Sha256);
                const std::vector<std::string> ports =
                    request.Ports.empty() ? std::vector<std::string>{""} : request.Ports;
                for (const std::string& each : ports) {
                    log->Append(end, each, each.empty() ? "" : PortIdentity(each));
                }
            }
        }
        return refusal->Said.Status;
    }
    ImageOnce& image = std::get<ImageOnce>(read);
    settings.Image = std::move(image.Bytes);
    settings.ImageSha256 = std::move(image.Sha256);
    if (!request.LogPath.empty()) {
        settings.Log = DownloadLog::Open(request.LogPath);
        if (!settings.Log) {
            return Usage;
        }
    }
    return settings;
}

}  // namespace lumetra
