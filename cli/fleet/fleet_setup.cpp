#include "cli/fleet/fleet_setup.h"

#include <exception>

#include "cli/diagnosis/exit_status.h"
#include "cli/output/download_end.h"

namespace lumetra {

std::variant<FleetSettings, int> PrepareFleet(const std::string& imagePath, bool json, bool quiet) {
    FleetSettings settings;
    settings.ImagePath = imagePath;
    settings.Json = json;
    settings.Quiet = quiet;
    settings.Progress = ChooseProgress({.Json = json, .Quiet = quiet, .Block = true});

    CliObserver observer(SinkAlone(settings.Progress), "");
    try {
        auto read = ReadImage(imagePath, observer);
        if (auto* image = std::get_if<std::string>(&read)) {
            settings.Image = std::make_shared<const std::string>(std::move(*image));
            return settings;
        }
        const DownloadResult refused(std::get<DownloadOutcome>(read));
        Conclude(observer, Diagnose(refused, {"", imagePath}), refused, json, false);
    } catch (const ImageReadError& e) {
        Conclude(observer, UnreadableImage(imagePath, e), std::nullopt, json, false);
    }
    return ImageProblem;
}

}  // namespace lumetra
