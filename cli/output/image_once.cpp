#include "cli/output/image_once.h"

#include <algorithm>
#include <cctype>

#include "diagnosis/exit_status.h"
#include "utils/sha256.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

std::string Lower(std::string text) {
    // tolower is defined only for unsigned char values and EOF, so the parameter converts bytes
    // from 0x80 up, which are negative where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool IsSha256Hex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::variant<ImageOnce, ImageRefusal> ReadImageOnce(const std::string& path,
                                                    const std::string& expectedSha256,
                                                    CliObserver& observer) {
    try {
        auto read = ReadImage(path, observer);
        if (auto* bytes = std::get_if<std::string>(&read)) {
            ImageOnce image{std::make_shared<const std::string>(std::move(*bytes)), ""};
            image.Sha256 = Sha256Hex(*image.Bytes);
            if (expectedSha256.empty() || Lower(expectedSha256) == image.Sha256) {
                return image;
            }
            return ImageRefusal{DiagnosedInBoth([&] {
                                    return Diagnosis{
                                        ImageProblem,
                                        "image",
                                        {Tr("nothing was sent: check the image file, or the "
                                            "fingerprint given to --expect-sha256")},
                                        Tr("{image} is not the expected image: its SHA-256 is "
                                           "{sha256}, not {expected}",
                                           {{"image", path},
                                            {"sha256", image.Sha256},
                                            {"expected", Lower(expectedSha256)}})};
                                }),
                                std::nullopt, image.Sha256};
        }
        const DownloadResult refused(std::get<DownloadOutcome>(read));
        return ImageRefusal{
            Diagnose(refused, GatherFacts(FrontEnd::CommandLine, refused, observer.Port(), path)),
            refused, ""};
    } catch (const ImageReadError& e) {
        return ImageRefusal{UnreadableImage(path, e), std::nullopt, ""};
    }
}

}  // namespace lumetra
