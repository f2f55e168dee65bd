#include "cli/commands/verify_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands/record_options.h"
#include "cli/output/download_log.h"
#include "cli/output/image_once.h"
#include "cli/output/progress_mode.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/exit_status.h"

namespace lumetra {

void VerifyCommand::AddOptions(CLI::App& command) {
    command.footer(ExitStatusHelp({
        {Success, "the flash holds the image"},
        {Usage},
        {ImageProblem},
        {PortProblem},
        {MonitorProblem,
         "the boot monitor did not answer, or a read-word stopped answering\n"
         "(the second line names its address)"},
        {FlashDiffers},
        {Interrupted, "interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP); nothing was written"},
    }));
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

    // The page sums are enough to compare: 2 KiB on the line, not the whole flash.
    const FlashReading reading =
        ReadWholeFlash(ports.Ports.front(), observer, options_, ReadWhat::PageSums);
    if (reading.Failure.Status != Success) {
        EndReading(observer, reading.Failure, options_, image.Sha256, reading.Late);
        return reading.Failure.Status;
    }
    const std::vector<std::int32_t> differing = DifferingSums(reading.Sums, *image.Bytes);
    if (const std::string restart = RestartLine(reading);
        !restart.empty() && !options_.Json && !options_.Quiet) {
        std::printf("%s\n", restart.c_str());
    }
    if (options_.Json) {
        std::string pages;
        for (const std::int32_t page : differing) {
            pages += (pages.empty() ? "" : ",") + std::to_string(page + 1);
        }
        std::printf(
            "{\"event\":\"compared\",\"pages\":%d,\"differing\":%zu,\"differing_pages\":[%s]}\n",
            FlashPages, differing.size(), pages.c_str());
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
                {"error: the flash differs from the image", DifferingPagesLine(differing)}},
               options_, image.Sha256, reading.Late);
    return FlashDiffers;
}

}  // namespace lumetra
