/*
 * Reads the image and picks the progress style, giving back either settings ready for a fleet or
 * the exit status to end with. An image that is refused or cannot be read is reported here through
 * Conclude, by an observer with an empty port, before the status is returned.
 */
#include "cli/fleet_setup.h"

#include <exception>

#include "cli/conclusion.h"
#include "cli/console.h"
#include "cli/exit_status.h"

namespace lumetra {

std::variant<FleetSettings, int> PrepareFleet(const std::string& imagePath, bool json, bool quiet) {
    FleetSettings settings;
    settings.ImagePath = imagePath;
    settings.Json = json;
    settings.Quiet = quiet;
    // JSON wins when quiet is set too. If no branch applies, Progress keeps its default.
    if (json) {
        settings.Progress = TerminalObserver::Progress::Json;
    } else if (quiet) {
        settings.Progress = TerminalObserver::Progress::None;
    } else if (ErrorsGoToTerminal() && TerminalTakesCursorMoves()) {
        settings.Progress = TerminalObserver::Progress::Bar;
    }

    TerminalObserver observer(settings.Progress, "");
    try {
        auto read = ReadImage(imagePath, observer);
        if (auto* image = std::get_if<std::string>(&read)) {
            // Shared and const, so that copies of the settings use the same bytes.
            settings.Image = std::make_shared<const std::string>(std::move(*image));
            return settings;
        }
        const DownloadResult refused(std::get<DownloadOutcome>(read));
        Conclude(observer, Judge(refused, {"", imagePath}), json, quiet, refused);
    } catch (const ImageReadError& e) {
        Conclude(observer,
                 {ImageProblem,
                  "image",
                  {"error: " + std::string(e.what()), UnreadableImageLine(imagePath)}},
                 json, quiet, std::nullopt);
    }
    return ImageProblem;
}

}  // namespace lumetra
