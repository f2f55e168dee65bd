#include "cli/output/image_once.h"

#include <algorithm>
#include <cctype>

#include "cli/output/download_end.h"
#include "diagnosis/exit_status.h"
#include "utils/sha256.h"

namespace lumetra {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool IsSha256Hex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::variant<ImageOnce, int> ReadImageOnce(const std::string& path,
                                           const std::string& expectedSha256, CliObserver& observer,
                                           bool json) {
    try {
        auto read = ReadImage(path, observer);
        if (auto* bytes = std::get_if<std::string>(&read)) {
            ImageOnce image{std::make_shared<const std::string>(std::move(*bytes)), ""};
            image.Sha256 = Sha256Hex(*image.Bytes);
            if (expectedSha256.empty() || Lower(expectedSha256) == image.Sha256) {
                return image;
            }
            const Diagnosis other{
                ImageProblem,
                "image",
                {"error: " + path + " is not the expected image: its SHA-256 is " + image.Sha256 +
                     ", not " + Lower(expectedSha256),
                 "nothing was sent: check the image file, or the fingerprint "
                 "given to --expect-sha256"}};
            Conclude(observer, other, std::nullopt, json, false, image.Sha256);
            return ImageProblem;
        }
        const DownloadResult refused(std::get<DownloadOutcome>(read));
        Conclude(observer, Diagnose(refused, {observer.Port(), path}), refused, json, false, "");
    } catch (const ImageReadError& e) {
        Conclude(observer, UnreadableImage(path, e), std::nullopt, json, false, "");
    }
    return ImageProblem;
}

}  // namespace lumetra
