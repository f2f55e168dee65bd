#include "cli/commands/preflight.h"

#include <cstdio>
#include <stdexcept>

#include "cli/commands/port_choice.h"
#include "cli/interrupts/interrupts.h"
#include "cli/output/download_end.h"
#include "cli/ports/port_match.h"
#include "diagnosis/exit_status.h"
#include "protocol/flash_read.h"
#include "utils/json_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

// Says why the command ends here, as a job's end: its lines, and with --json its end object.
int Refuse(const PreflightRequest& request, ProgressMode mode, const Diagnosis& refusal,
           const std::string& sha256 = "") {
    CliObserver observer(SinkAlone(mode), "");
    for (const Saying& line : ErrorLines(refusal)) {
        observer.Say(line);
    }
    if (request.Json) {
        std::printf("%s\n", JsonLine(JsonEnd(observer, refusal.Outcome, refusal.Status,
                                             std::nullopt, sha256))
                                .c_str());
        std::fflush(stdout);
    }
    return refusal.Status;
}

Diagnosis UsageRefusal(const std::vector<Saying>& lines) {
    Diagnosis refusal{Usage, "usage", {}};
    for (const Saying& line : lines) {
        refusal.Lines.push_back(line.Local);
        refusal.English.push_back(line.English);
    }
    return refusal;
}

// The arguments: a second port where one is meant, --force with nothing to replace.
std::vector<std::string> ArgumentErrorsSaid(const PreflightRequest& request) {
    // OnePortFor's texts are made in English (N_), and said here.
    if (!request.OnePortFor.empty() && (request.Ports.Named().size() > 1 || request.Ports.All())) {
        // The default rules and --match without --all choose one port or none.
        return {Tr("error: {command}: name one port with --port",
                   {{"command", Tr(request.OnePortFor.front().c_str())}})};
    }
    if (request.Replace && request.Destination.empty()) {
        return {
            Tr("error: --force lets --backup replace its FILE: add --backup FILE, or leave "
               "--force out")};
    }
    return {};
}

std::vector<Saying> ArgumentErrors(const PreflightRequest& request) {
    return InBoth([&] { return ArgumentErrorsSaid(request); });
}

// A refused image, said as a download says it and, with a log, a line for each port named
// (one without a port when none is).
int RefuseImage(const PreflightRequest& request, CliObserver& observer,
                const ImageRefusal& refusal) {
    Conclude(observer, refusal.Said, refusal.Result, request.Json, false, refusal.Sha256);
    if (!request.LogPath.empty()) {
        if (const auto log = DownloadLog::Open(request.LogPath)) {
            const auto end = JsonEnd(observer, refusal.Said.Outcome, refusal.Said.Status,
                                     refusal.Result, refusal.Sha256);
            std::vector<std::string> ports = request.Ports.Named();
            if (ports.empty()) {
                ports.emplace_back();
            }
            for (const std::string& port : ports) {
                log->Append(end, port, port.empty() ? "" : PortIdentity(port));
            }
        }
    }
    return refusal.Said.Status;
}

}  // namespace

std::variant<Preflight, int> RunPreflight(const PreflightRequest& request) {
    const ProgressMode alone =
        ChooseProgress({.Json = request.Json, .Quiet = request.Quiet, .Trace = request.Trace});
    if (const std::vector<Saying> errors = ArgumentErrors(request); !errors.empty()) {
        return Refuse(request, alone, UsageRefusal(errors));
    }

    Preflight checked;
    if (!request.ImagePath.empty()) {
        CliObserver observer(SinkAlone(alone), "");
        auto read = ReadImageOnce(request.ImagePath, request.ExpectSha256, observer);
        if (const auto* refusal = std::get_if<ImageRefusal>(&read)) {
            return RefuseImage(request, observer, *refusal);
        }
        checked.Image = std::get<ImageOnce>(std::move(read));
    }

    // A destination made from here on is removed again however the command ends.
    CatchInterrupts();
    if (!request.Destination.empty()) {
        try {
            checked.Destination =
                SavedFile::Reserve(request.Destination, request.Replace, FlashSize);
        } catch (const std::runtime_error& e) {
            const Saying why = SaidOf(e);
            Diagnosis refusal{DestinationProblem, "file", {}, why.Local};
            refusal.EnglishHeadline = why.English;
            return Refuse(request, alone, refusal, checked.Image.Sha256);
        }
    }

    if (!request.LogPath.empty() && !(checked.Log = DownloadLog::Open(request.LogPath))) {
        return Usage;
    }

    checked.Ports = request.Ports.Choose();
    if (!checked.Ports.Errors.empty()) {
        return Refuse(request, alone, UsageRefusal(checked.Ports.Errors), checked.Image.Sha256);
    }
    checked.Alone = checked.Ports.Ports.size() == 1 && !checked.Ports.Several;
    checked.Progress = ChooseProgress({.Json = request.Json,
                                       .Quiet = request.Quiet,
                                       .Trace = request.Trace,
                                       .Block = !checked.Alone});
    return checked;
}

}  // namespace lumetra
