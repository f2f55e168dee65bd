#include "diagnosis/diagnosis.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "diagnosis/exit_status.h"
#include "diagnosis/modem_probe.h"
#include "diagnosis/port_hint.h"
#include "protocol/limits.h"
#include "protocol/loader_image.h"
#include "protocol/monitor.h"
#include "utils/path_text.h"
#include "utils/translate.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

Diagnosis Diagnosed(const DownloadResult& result, const FlashFacts& facts);
Diagnosis DiagnosedRead(const ReadResult& result, const FlashFacts& facts);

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

std::string AddressOf(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
    return text;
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
                    {{"port", port}, {"during", during}})},
                Tr("{port} went away {during}", {{"port", port}, {"during", during}})};
    }
    if (facts.PipeServed) {
        return {PortProblem,
                "port",
                {Tr("{port} is held by another program: the emulator serves one host at a time; "
                    "close the other program and try again",
                    {{"port", port}})},
                Tr("the emulator behind {port} serves another program", {{"port", port}})};
    }
    return {PortProblem,
            "port",
            {OrListThePorts(Tr("the emulator closed {port} {during}: start it again",
                               {{"port", port}, {"during", during}}),
                            facts.Speaker)},
            Tr("the emulator closed {port} {during}", {{"port", port}, {"during", during}})};
}

std::string UploadHeadline(const XModemResult& upload) {
    const std::string block = std::to_string(upload.Block);
    switch (upload.End) {
        case XModemEnd::NoStart:
            return Tr("the loader upload failed: the boot monitor did not start receiving it");
        case XModemEnd::NoAnswer:
            return Tr("the loader upload failed: no answer from the calculator to block {block}",
                      {{"block", block}});
        case XModemEnd::Refused:
            static_assert(XModemBlockRefusals == 10, "the sentence counts the refusals");
            return Tr("the loader upload failed: the calculator refused block {block} ten times",
                      {{"block", block}});
        case XModemEnd::NoFinalAck:
            return Tr("the loader upload failed: the calculator did not acknowledge its end");
        case XModemEnd::Sent:
        case XModemEnd::Stopped:
            break;
    }
    return Tr("the loader upload failed");
}

Diagnosis StreamFailed(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    const StreamResult& stream = *result.Stream;
    const std::string failed = PageOf(stream.PagesTaken + 1);
    Diagnosis diagnosis{StreamProblem, "stream", {}};
    if (stream.End == StreamEnd::NoStart) {
        diagnosis.Headline = Tr("the flash loader did not start on {port}", {{"port", port}});
        diagnosis.Lines = {Tr("the flash loader did not start (no 'C' within a second); nothing "
                              "was written to the flash"),
                           Recover()};
    } else if (result.PortLost) {
        diagnosis.Headline = Tr("{port} went away at {page}", {{"port", port}, {"page", failed}});
        diagnosis.Lines = {Tr("{port} went away at {page}: the flash is partly written",
                              {{"port", port}, {"page", failed}}),
                           Tr("reconnect, then {recover}", {{"recover", Recover()}})};
    } else if (stream.End == StreamEnd::Refused) {
        diagnosis.Headline = Tr("the calculator refused {page} ten times", {{"page", failed}});
        diagnosis.Lines = {Tr("{page} was rejected ten times (its check byte did not match): the "
                              "flash is partly written",
                              {{"page", failed}}),
                           Tr("check the cable, then {recover}", {{"recover", Recover()}})};
    } else {
        diagnosis.Headline = Tr("no answer from the calculator to {page}", {{"page", failed}});
        diagnosis.Lines = {
            Tr("no answer to {page} for a second: the flash is partly written", {{"page", failed}}),
            Recover()};
    }
    if (facts.ModemManagerProbes && !result.PortLost) {
        diagnosis.Lines.push_back(
            Tr("hint: ModemManager runs and may open {port} to probe it for a modem, "
               "writing to the calculator on the way: {remedy}",
               {{"port", port}, {"remedy", Tr(ModemManagerRemedy)}}));
    }
    return diagnosis;
}

// The backup read before a download: a read that failed as any read does, or a file that could
// not be kept (the front end has said why).
Diagnosis BackupFailed(const DownloadResult& result, const FlashFacts& facts) {
    if (!result.Backup || result.Backup->End == ReadEnd::Read) {
        return {DestinationProblem,
                "backup",
                {Tr("nothing was written to the flash")},
                Tr("the backup could not be kept")};
    }
    return DiagnosedRead(*result.Backup, facts);
}

Diagnosis MonitorSilent(const FlashFacts& facts) {
    const std::string& port = facts.Port;
    Diagnosis diagnosis{MonitorProblem,
                        "monitor",
                        {Tr("no answer from the boot monitor on {port} ({attempts} attempts):",
                            {{"port", port}, {"attempts", std::to_string(ConnectAttempts)}}),
                         "  " + Tr("is the calculator in its boot monitor?")},
                        Tr("the boot monitor on {port} does not answer", {{"port", port}})};
    if (facts.Speaker == FrontEnd::CommandLine) {
        diagnosis.Lines.push_back(
            "  " + Tr("is {port} the calculator's port? 'lumetra-cli ports' lists them",
                      {{"port", port}}));
    } else if (facts.Speaker == FrontEnd::Window) {
        diagnosis.Lines.push_back("  " +
                                  Tr("is {port} the calculator's port? the '{box}' box lists them",
                                     {{"port", port}, {"box", PortBoxName()}}));
    }
    diagnosis.Lines.push_back("  " + Tr("after an interrupted download, reset the calculator "
                                        "into its boot monitor first"));
    return diagnosis;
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
    const std::string address = AddressOf(result.Address);
    if (result.PortLost) {
        Diagnosis gone =
            PortGone(facts, Tr("while the flash was read (at {address})", {{"address", address}}));
        gone.Lines.push_back(Tr("nothing was written to the calculator"));
        return gone;
    }
    if (result.End == ReadEnd::ReaderStopped) {
        const std::string page =
            PageOf(static_cast<std::int32_t>((result.Address - FlashAddress) / FlashPageSize) + 1);
        Diagnosis stopped{
            MonitorProblem,
            "reader",
            {Tr("the reading program stopped sending at {page}, or that page's check kept "
                "failing",
                {{"page", page}}),
             Tr("nothing was written to the calculator; it runs the reading program until it "
                "is reset: reset it into its boot monitor and read again")},
            Tr("the reading program on {port} stopped sending at {page}",
               {{"port", facts.Port}, {"page", page}})};
        if (facts.Speaker == FrontEnd::CommandLine) {
            stopped.Lines.push_back(Tr("check the cable, or read word by word with --words"));
        } else if (facts.Speaker == FrontEnd::Window) {
            stopped.Lines.push_back(Tr("check the cable and try again"));
        }
        return stopped;
    }
    Diagnosis lost{
        MonitorProblem,
        "read-word",
        {Tr("the boot monitor stopped answering: no word from {address} in {reads} reads, the "
            "monitor woken again before each",
            {{"address", address}, {"reads", std::to_string(WordRetries + 1)}}),
         Tr("nothing was written to the calculator")},
        Tr("the boot monitor on {port} stopped answering at {address}",
           {{"port", facts.Port}, {"address", address}})};
    // The page shows its own list of what to check.
    if (facts.Speaker == FrontEnd::CommandLine) {
        lost.Lines.push_back(Tr("check the cable and run 'lumetra-cli probe'"));
    } else if (facts.Speaker == FrontEnd::Window) {
        lost.Lines.push_back(Tr("check the cable and try again"));
    }
    return lost;
}

}  // namespace

std::string DifferingPagesLine(const std::vector<std::int32_t>& differing,
                               const std::string& flash) {
    if (!flash.empty() &&
        std::all_of(flash.begin(), flash.end(), [](char byte) { return byte == '\xFF'; })) {
        return Tr("the flash is erased (every byte 0xFF): it holds no image");
    }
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

std::string ImageRefusalLine(DownloadOutcome refused, const std::string& path) {
    return refused == DownloadOutcome::ImageSize ? ImageFileSizeLine(path) : MissingImageLine(path);
}

Diagnosis UnreadableImage(const std::string& imagePath, const ImageReadError& error) {
    return DiagnosedInBoth([&]() -> Diagnosis {
        return {ImageProblem,
                "image",
                {Tr("{path} exists but cannot be read: check that you may read it",
                    {{"path", imagePath}})},
                error.what()};
    });
}

namespace {

Diagnosis Diagnosed(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    switch (result.Outcome) {
        case DownloadOutcome::Done:
            return {Success, "sent", {}};
        case DownloadOutcome::FileMissing:
            return {ImageProblem,
                    "image",
                    {MissingImageLine(facts.ImagePath)},
                    Tr("cannot use {path} as the image", {{"path", facts.ImagePath}})};
        case DownloadOutcome::ImageSize:
            return {ImageProblem,
                    "image",
                    {ImageFileSizeLine(facts.ImagePath)},
                    Tr("the image {path} is not the size the loader takes",
                       {{"path", facts.ImagePath}})};
        case DownloadOutcome::PortUnavailable:
            return {PortProblem,
                    "port",
                    {PortOpenHint(port, facts.Open, facts.Speaker)},
                    PortOpenHeadline(port, facts.Open)};
        case DownloadOutcome::MonitorSilent:
            if (result.PortLost) {
                return PortGone(facts, Tr("during the handshake"));
            }
            return MonitorSilent(facts);
        case DownloadOutcome::PrepareFailed:
            if (result.PortLost) {
                return PortGone(facts, Tr("during the register read"));
            }
            return {MonitorProblem,
                    "register-read",
                    {Tr("the boot monitor answered the handshake but not the register read: reset "
                        "the calculator into its boot monitor and try again")},
                    Tr("the boot monitor on {port} did not answer the register read",
                       {{"port", port}})};
        case DownloadOutcome::UploadFailed:
            if (result.PortLost) {
                return PortGone(facts, Tr("during the loader upload"));
            }
            return {
                UploadProblem,
                "upload",
                {Tr("the boot monitor did not take the flash loader; nothing was written to "
                    "the flash: reset the calculator into its boot monitor and try again")},
                result.Upload ? UploadHeadline(*result.Upload) : Tr("the loader upload failed")};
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
    return {InternalProblem, "internal", {}, "unknown outcome"};
}

}  // namespace

Diagnosis Diagnose(const DownloadResult& result, const FlashFacts& facts) {
    return DiagnosedInBoth([&] { return Diagnosed(result, facts); });
}

Diagnosis DiagnoseRead(const ReadResult& result, const FlashFacts& facts) {
    return DiagnosedInBoth([&] { return DiagnosedRead(result, facts); });
}

}  // namespace lumetra
