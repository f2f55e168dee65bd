/*
 * Builds the settings that all of a fleet's downloads share, reading the image before any download
 * starts so that a refused image is reported once and not once per port.
 */
#include "cli/fleet/fleet_setup.h"

#include "cli/output/image_once.h"

namespace lumetra {

std::variant<FleetSettings, int> PrepareFleet(const std::string& imagePath,
                                              const std::string& expectedSha256, bool json,
                                              bool quiet) {
    FleetSettings settings;
    settings.ImagePath = imagePath;
    settings.Json = json;
    settings.Quiet = quiet;
    settings.Progress = ChooseProgress({.Json = json, .Quiet = quiet, .Block = true});

    CliObserver observer(SinkAlone(settings.Progress), "");
    auto read = ReadImageOnce(imagePath, expectedSha256, observer, json);
    if (const int* status = std::get_if<int>(&read)) {
        return *status;
    }
    ImageOnce& image = std::get<ImageOnce>(read);
    // `image` refers into `read`, so moving from it hands the bytes to the settings without a
    // copy.
    settings.Image = std::move(image.Bytes);
    settings.ImageSha256 = std::move(image.Sha256);
    return settings;
}

}  // namespace lumetra
