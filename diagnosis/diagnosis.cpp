#include "diagnosis/diagnosis.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "diagnosis/exit_status.h"
#include "diagnosis/modem_probe.h"
#include "diagnosis/port_hint.h"
#include "protocol/loader_image.h"
#include "protocol/monitor.h"
#include "utils/path_text.h"
#include "utils/translate.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

Diagnosis Diagnosed(const DownloadResult& result, const FlashFacts& facts);
Diagnosis DiagnosedRead(const ReadResult& result, const FlashFacts& facts);

// The diagnosis in the reader's language, and its lines in English for the records.
template <class Make>
Diagnosis DiagnosedInBoth(Make make) {
    Diagnosis diagnosis = [&] {
        const SpeakingIn reader(ReaderLanguage());
        return make();
    }();
    const SpeakingIn english{Language()};
    diagnosis.English = make().Lines;
    return diagnosis;
}

std::string Recover() {
    return Tr("reset the calculator into its boot monitor and flash again");
}

std::string PageOf(std::int32_t page) {
    return Tr("page {page} of {pages}",
              {{"page", std::to_string(page)}, {"pages", std::to_string(LoaderPageCount)}});
}

std::string MissingImageLine(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(PathFromUtf8(path), ec);
    if (!fs::exists(status)) {
        return Tr("{path}: no such file", {{"path", path}});
    }
    if (fs::is_directory(status)) {
        return Tr("{path} is a folder: name the image file in it", {{"path", path}});
    }
    return Tr("{path} is not a regular file (a device, a pipe or a socket): name the image file",
              {{"path", path}});
}

std::string ImageRuleLine() {
    return Tr("an image holds {smallest} to {largest} bytes ({pages} pages of 256)",
              {{"smallest", WithThousands((LoaderPageCount - 1) * 256 + 1)},
               {"largest", WithThousands(LoaderPageCount * 256)},
               {"pages", std::to_string(LoaderPageCount)}});
}

std::string ImageFileSizeLine(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
    return ec ? path + " " + ImageRuleLine() : ImageSizeLine(path, size);
}

// The port failed under a step before the loader started (`during` says which). A pipe that its
// emulator still serves turned us away at once: it serves another host.
Diagnosis PortGone(const FlashFacts& facts, const std::string& during) {
    const std::string& port = facts.Port;
    if (!facts.EmulatorPipe) {
        // TRANSLATORS: {during} is a step: "during the handshake", "while the flash was read".
        return {PortProblem,
                "port",
                {Tr("{port} went away {during}: check the cable",
                    {{"port", port}, {"during", during}})}};
    }
    if (facts.PipeServed) {
        return {PortProblem,
                "port",
                {Tr("{port} is held by another program: the emulator serves one host at a time; "
                    "close the other program and try again",
                    {{"port", port}})}};
    }
    return {PortProblem,
            "port",
            {Tr("the emulator closed {port} {during}: start it again, or run 'lumetra-cli ports'",
                {{"port", port}, {"during", during}})}};
}

Diagnosis StreamFailed(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    const StreamResult& stream = *result.Stream;
    const std::string failed = PageOf(stream.PagesTaken + 1);
    std::vector<std::string> lines;
    if (stream.End == StreamEnd::NoStart) {
        lines = {Tr("the flash loader did not start (no 'C' within a second); nothing was "
                    "written to the flash"),
                 Recover()};
    } else if (result.PortLost) {
        lines = {Tr("{port} went away at {page}: the flash is partly written",
                    {{"port", port}, {"page", failed}}),
                 Tr("reconnect, then {recover}", {{"recover", Recover()}})};
    } else if (stream.End == StreamEnd::Refused) {
        lines = {Tr("{page} was rejected ten times (its check byte did not match): the flash is "
                    "partly written",
                    {{"page", failed}}),
                 Tr("check the cable, then {recover}", {{"recover", Recover()}})};
    } else {
        lines = {
            Tr("no answer to {page} for a second: the flash is partly written", {{"page", failed}}),
            Recover()};
    }
    if (facts.ModemManagerProbes && !result.PortLost) {
        lines.push_back(
            Tr("hint: ModemManager runs and may open {port} to probe it for a modem, "
               "writing to the calculator on the way: {remedy}",
               {{"port", port}, {"remedy", Tr(ModemManagerRemedy)}}));
    }
    return {StreamProblem, "stream", lines};
}

// The backup read before a download: a read that failed as any read does, or a file that could
// not be kept (the front end has said why).
Diagnosis BackupFailed(const DownloadResult& result, const FlashFacts& facts) {
    if (!result.Backup || result.Backup->End == ReadEnd::Read) {
        return {ImageProblem,
                "backup",
                {Tr("the backup could not be kept: nothing was written to the flash")}};
    }
    return DiagnosedRead(*result.Backup, facts);
}

}  // namespace

std::string WithThousands(std::uintmax_t count) {
    return Number(count);
}

namespace {

Diagnosis DiagnosedRead(const ReadResult& result, const FlashFacts& facts) {
    if (result.End == ReadEnd::MonitorSilent) {
        DownloadResult silent(DownloadOutcome::MonitorSilent);
        silent.PortLost = result.PortLost;
        return Diagnosed(silent, facts);
    }
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(result.Address));
    if (result.PortLost) {
        Diagnosis gone =
            PortGone(facts, Tr("while the flash was read (at {address})", {{"address", address}}));
        gone.Lines.push_back(Tr("nothing was written to the calculator"));
        return gone;
    }
    if (result.End == ReadEnd::ReaderStopped) {
        const auto page =
            static_cast<std::int32_t>((result.Address - FlashAddress) / FlashPageSize);
        return {MonitorProblem,
                "reader",
                {Tr("the reading program stopped sending at {page}, or that page's check kept "
                    "failing",
                    {{"page", PageOf(page + 1)}}),
                 Tr("nothing was written to the calculator; it runs the reading program until it "
                    "is reset: reset it into its boot monitor and read again"),
                 Tr("check the cable, or read word by word with --words")}};
    }
    return {MonitorProblem,
            "read-word",
            {Tr("the boot monitor stopped answering: no word from {address} in {reads} reads, the "
                "monitor woken again before each",
                {{"address", address}, {"reads", std::to_string(WordRetries + 1)}}),
             Tr("nothing was written to the calculator"),
             Tr("check the cable and run 'lumetra-cli probe'")}};
}

}  // namespace

std::string DifferingPagesLine(const std::vector<std::int32_t>& differing) {
    constexpr std::size_t named = 8;
    std::string line =
        TrPlural("{count} page differs: ", "{count} pages differ: ", differing.size(),
                 {{"count", std::to_string(differing.size())}});
    for (std::size_t i = 0; i < differing.size() && i < named; ++i) {
        line += (i == 0 ? "" : ", ") + PageOf(differing[i] + 1);
    }
    if (differing.size() > named) {
        line += ", ...";
    }
    return line;
}

std::string ImageSizeLine(const std::string& image, std::uintmax_t size) {
    return Tr("{image} holds {size} bytes; {rule}",
              {{"image", image}, {"size", WithThousands(size)}, {"rule", ImageRuleLine()}});
}

Diagnosis UnreadableImage(const std::string& imagePath, const ImageReadError& error) {
    return DiagnosedInBoth([&]() -> Diagnosis {
        return {ImageProblem,
                "image",
                {Tr("error: {message}", {{"message", error.what()}}),
                 Tr("{path} exists but cannot be read: check that you may read it",
                    {{"path", imagePath}})}};
    });
}

namespace {

Diagnosis Diagnosed(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    switch (result.Outcome) {
        case DownloadOutcome::Done:
            return {Success, "sent", {}};
        case DownloadOutcome::FileMissing:
            return {ImageProblem, "image", {MissingImageLine(facts.ImagePath)}};
        case DownloadOutcome::ImageSize:
            return {ImageProblem, "image", {ImageFileSizeLine(facts.ImagePath)}};
        case DownloadOutcome::PortUnavailable:
            return {PortProblem, "port", {PortOpenHint(port, facts.Open)}};
        case DownloadOutcome::MonitorSilent:
            if (result.PortLost) {
                return PortGone(facts, Tr("during the handshake"));
            }
            return {MonitorProblem,
                    "monitor",
                    {Tr("no answer from the boot monitor on {port} ({attempts} attempts):",
                        {{"port", port}, {"attempts", std::to_string(ConnectAttempts)}}),
                     "  " + Tr("is the calculator in its boot monitor?"),
                     "  " + Tr("is {port} the calculator's port? 'lumetra-cli ports' lists them",
                               {{"port", port}}),
                     "  " + Tr("after an interrupted download, reset the calculator into its boot "
                               "monitor first")}};
        case DownloadOutcome::PrepareFailed:
            if (result.PortLost) {
                return PortGone(facts, Tr("during the register read"));
            }
            return {MonitorProblem,
                    "register-read",
                    {Tr("the boot monitor answered the handshake but not the register read: reset "
                        "the calculator into its boot monitor and try again")}};
        case DownloadOutcome::UploadFailed:
            if (result.PortLost) {
                return PortGone(facts, Tr("during the loader upload"));
            }
            return {UploadProblem,
                    "upload",
                    {Tr("the boot monitor did not take the flash loader; nothing was written to "
                        "the flash: reset the calculator into its boot monitor and try again")}};
        case DownloadOutcome::StreamFailed:
            return StreamFailed(result, facts);
        case DownloadOutcome::BackupFailed:
            return BackupFailed(result, facts);
        case DownloadOutcome::Interrupted:
            if (!result.Stream) {
                return {facts.InterruptedStatus,
                        "interrupted",
                        {Tr("interrupted before the flash loader was started: nothing was "
                            "written to the flash")}};
            }
            return {facts.InterruptedStatus,
                    "interrupted",
                    {Tr("interrupted after {page}: the flash is partly written",
                        {{"page", PageOf(result.Stream->PagesTaken)}}),
                     Recover()}};
    }
    return {InternalProblem, "internal", {"unknown outcome"}};
}

}  // namespace

Diagnosis Diagnose(const DownloadResult& result, const FlashFacts& facts) {
    return DiagnosedInBoth([&] { return Diagnosed(result, facts); });
}

Diagnosis DiagnoseRead(const ReadResult& result, const FlashFacts& facts) {
    return DiagnosedInBoth([&] { return DiagnosedRead(result, facts); });
}

}  // namespace lumetra
