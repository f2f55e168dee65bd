#include "cli/fleet/download_job.h"

#include <stdexcept>
#include <utility>

#include "cli/output/download_end.h"
#include "utils/sha256.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

// The backup into its file, whole or not at all. The observer is held meanwhile, so that an
// interrupt is answered only once the file is complete.
bool KeepBackup(const std::string& flash, SavedFile& file, CliObserver& observer) {
    const auto hold = observer.Hold();
    try {
        file.Keep(flash);
    } catch (const std::runtime_error& e) {
        const Saying why = SaidOf(e);
        observer.Say({Tr("error: {message}", {{"message", why.Local}}), "error: " + why.English});
        return false;
    }
    for (const Saying& line : InBoth([&] {
             return std::vector<std::string>{
                 Tr("the flash as it was is in {file} (SHA-256 {sha256})",
                    {{"file", file.Path()}, {"sha256", Sha256Hex(flash)}})};
         })) {
        observer.Say(line);
    }
    return true;
}

}  // namespace

DownloadJob::DownloadJob(std::string imagePath, std::shared_ptr<const std::string> image,
                         std::string sha256, bool alone, std::shared_ptr<SavedFile> backup)
    : imagePath_(std::move(imagePath)),
      image_(std::move(image)),
      sha256_(std::move(sha256)),
      alone_(alone),
      backup_(std::move(backup)) {}

JobEnd DownloadJob::Run(const std::string& port, CliObserver& observer,
                        const LinkFactory& open) const {
    DownloadRequest request{port, imagePath_, open, image_};
    if (backup_) {
        request.Backup = [&](const std::string& flash) {
            return KeepBackup(flash, *backup_, observer);
        };
    }
    std::unique_ptr<TIOObject> io;
    JobEnd end{.Sha256 = sha256_};
    {
        // What the download says goes into the records as it is: in English.
        const SpeakingIn records{Language()};
        end.Download = DownloadImage(request, observer, io);
    }
    end.Result =
        Diagnose(*end.Download, GatherFacts(FrontEnd::CommandLine, *end.Download, port, imagePath_,
                                            LastOpenFailure(), observer.InterruptedStatus()));
    if (alone_ && end.Result.Status == Success) {
        end.Out = {SentLine(*end.Download)};
    }
    return end;
}

JobEnd DownloadJob::Stopped(const std::string& port, int status) const {
    const DownloadResult stopped(DownloadOutcome::Interrupted);
    return {.Result = Diagnose(
                stopped, GatherFacts(FrontEnd::CommandLine, stopped, port, imagePath_, {}, status)),
            .Download = stopped,
            .Sha256 = sha256_};
}

}  // namespace lumetra
