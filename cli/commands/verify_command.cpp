#include "cli/commands/verify_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands/record_options.h"
#include "cli/output/download_log.h"
#include "cli/output/image_once.h"
#include "cli/output/json_text.h"
#include "cli/output/progress_mode.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

void VerifyCommand::AddOptions(CLI::App& command) {
    AddReadingFlags(command, options_);
    AddRecordOptions(command, expectSha256_, log_);
    command.add_option("IMAGE", image_, "The image file (130817 to 131072 bytes)")->required();
}

int VerifyCommand::Run(const PortChoice& ports) {
    const ProgressMode mode = ChooseProgress({options_.Json, options_.Quiet, options_.Trace});
    CliObserver observer(SinkAlone(mode), ports.Ports.empty() ? "" : ports.Ports.front());
    if (!PortToRead(ports, observer, options_)) {
        return Usage;
    }
    std::unique_ptr<DownloadLog> log;
    if (!log_.empty() && !(log = DownloadLog::Open(log_))) {
        return Usage;
    }
    options_.Log = log.get();
    // The image is checked as flash checks it, before the port is touched.
    auto read = ReadImageOnce(image_, expectSha256_, observer);
    if (const auto* refusal = std::get_if<ImageRefusal>(&read)) {
        EndReading(observer, refusal->Said, options_, refusal->Sha256);
        return refusal->Said.Status;
    }
    const ImageOnce image = std::get<ImageOnce>(std::move(read));

    const FlashReading reading = ReadWholeFlash(ports.Ports.front(), observer, options_);
    if (reading.Failure.Status != Success) {
        EndReading(observer, reading.Failure, options_, image.Sha256, reading.Late);
        return reading.Failure.Status;
    }
    const std::vector<std::int32_t> differing = DifferingPages(reading.Bytes, *image.Bytes);
    if (options_.Json) {
        std::vector<std::int32_t> pages;
        for (const std::int32_t page : differing) {
            pages.push_back(page + 1);
        }
        const nlohmann::ordered_json compared{{"event", "compared"},
                                              {"pages", FlashPages},
                                              {"differing", differing.size()},
                                              {"differing_pages", pages},
                                              {"elapsed", JsonSeconds(observer.Elapsed())}};
        std::printf("%s\n", JsonLine(compared).c_str());
    }
    if (differing.empty()) {
        if (!options_.Json && !options_.Quiet) {
            std::printf("the flash holds %s (SHA-256 %s)\n", image_.c_str(), image.Sha256.c_str());
        }
        EndReading(observer, {Success, "equal", {}}, options_, image.Sha256, reading.Late);
        return Success;
    }
    // The first pages named on standard error; --json lists them all.
    EndReading(observer,
               {FlashDiffers,
                "differs",
                {DifferingPagesLine(differing, reading.Bytes)},
                "the flash differs from the image"},
               options_, image.Sha256, reading.Late);
    return FlashDiffers;
}

}  // namespace lumetra
