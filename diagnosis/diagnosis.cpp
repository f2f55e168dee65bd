#include "diagnosis/diagnosis.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "diagnosis/exit_status.h"
#include "diagnosis/modem_probe.h"
#include "diagnosis/port_hint.h"
#include "protocol/loader_image.h"
#include "protocol/monitor.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

const std::string Recover = "reset the calculator into its boot monitor and flash again";

std::string PageOf(std::int32_t page) {
    return "page " + std::to_string(page) + " of " + std::to_string(LoaderPageCount);
}

std::string AddressOf(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
    return text;
}

std::string MissingImageLine(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return path + ": no such file";
    }
    if (fs::is_directory(status)) {
        return path + " is a folder: name the image file in it";
    }
    return path + " is not a regular file (a device, a pipe or a socket): name the image file";
}

std::string ImageRuleLine() {
    return "an image holds " + WithThousands((LoaderPageCount - 1) * 256 + 1) + " to " +
           WithThousands(LoaderPageCount * 256) + " bytes (" + std::to_string(LoaderPageCount) +
           " pages of 256)";
}

std::string ImageFileSizeLine(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? path + " " + ImageRuleLine() : ImageSizeLine(path, size);
}

// The port failed under a step before the loader started. A pipe that its emulator still
// serves turned us away at once: it serves another host.
Diagnosis PortGone(const FlashFacts& facts, const std::string& during) {
    const std::string& port = facts.Port;
    if (!facts.EmulatorPipe) {
        return {PortProblem,
                "port",
                {port + " went away " + during + ": check the cable"},
                port + " went away " + during};
    }
    if (facts.PipeServed) {
        return {
            PortProblem,
            "port",
            {port + " is held by another program: the emulator serves one host at a time; close "
                    "the other program and try again"},
            "the emulator behind " + port + " serves another program"};
    }
    return {PortProblem,
            "port",
            {"the emulator closed " + port + " " + during + ": " +
             OrListThePorts("start it again", facts.Speaker)},
            "the emulator closed " + port + " " + during};
}

std::string UploadHeadline(const XModemResult& upload) {
    const std::string failed = "the loader upload failed: ";
    const std::string block = "block " + std::to_string(upload.Block);
    switch (upload.End) {
        case XModemEnd::NoStart:
            return failed + "the boot monitor did not start receiving it";
        case XModemEnd::NoAnswer:
            return failed + "no answer from the calculator to " + block;
        case XModemEnd::Refused:
            static_assert(BlockRefusalLimit == 10, "the sentence counts the refusals");
            return failed + "the calculator refused " + block + " ten times";
        case XModemEnd::NoFinalAck:
            return failed + "the calculator did not acknowledge its end";
        case XModemEnd::Sent:
        case XModemEnd::Stopped:
            break;
    }
    return "the loader upload failed";
}

Diagnosis StreamFailed(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    const StreamResult& stream = *result.Stream;
    const std::string failed = PageOf(stream.PagesTaken + 1);
    Diagnosis diagnosis{StreamProblem, "stream", {}};
    if (stream.End == StreamEnd::NoStart) {
        diagnosis.Headline = "the flash loader did not start on " + port;
        diagnosis.Lines = {
            "the flash loader did not start (no 'C' within a second); nothing was written "
            "to the flash",
            Recover};
    } else if (result.PortLost) {
        diagnosis.Headline = port + " went away at " + failed;
        diagnosis.Lines = {port + " went away at " + failed + ": the flash is partly written",
                           "reconnect, then " + Recover};
    } else if (stream.End == StreamEnd::Refused) {
        diagnosis.Headline = "the calculator refused " + failed + " ten times";
        diagnosis.Lines = {failed +
                               " was rejected ten times (its check byte did not match): the flash "
                               "is partly written",
                           "check the cable, then " + Recover};
    } else {
        diagnosis.Headline = "no answer from the calculator to " + failed;
        diagnosis.Lines = {"no answer to " + failed + " for a second: the flash is partly written",
                           Recover};
    }
    if (facts.ModemManagerProbes && !result.PortLost) {
        diagnosis.Lines.push_back("hint: ModemManager runs and may open " + port +
                                  " to probe it for a modem, writing to the calculator on the "
                                  "way: " +
                                  ModemManagerRemedy);
    }
    return diagnosis;
}

// The backup read before a download: a read that failed as any read does, or a file that could
// not be kept (the front end has said why).
Diagnosis BackupFailed(const DownloadResult& result, const FlashFacts& facts) {
    if (!result.Backup || result.Backup->End == ReadEnd::Read) {
        return {DestinationProblem,
                "backup",
                {"nothing was written to the flash"},
                "the backup could not be kept"};
    }
    return DiagnoseRead(*result.Backup, facts);
}

Diagnosis MonitorSilent(const FlashFacts& facts) {
    const std::string& port = facts.Port;
    Diagnosis diagnosis{MonitorProblem,
                        "monitor",
                        {"no answer from the boot monitor on " + port + " (" +
                             std::to_string(ConnectAttempts) + " attempts):",
                         "  is the calculator in its boot monitor?"},
                        "the boot monitor on " + port + " does not answer"};
    if (facts.Speaker == FrontEnd::CommandLine) {
        diagnosis.Lines.push_back("  is " + port +
                                  " the calculator's port? 'lumetra-cli ports' lists them");
    } else if (facts.Speaker == FrontEnd::Window) {
        diagnosis.Lines.push_back("  is " + port +
                                  " the calculator's port? the port list shows them all");
    }
    diagnosis.Lines.push_back(
        "  after an interrupted download, reset the calculator into its boot monitor first");
    return diagnosis;
}

}  // namespace

std::string WithThousands(std::uintmax_t count) {
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string Counted(std::int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

Diagnosis DiagnoseRead(const ReadResult& result, const FlashFacts& facts) {
    if (result.End == ReadEnd::MonitorSilent) {
        DownloadResult silent(DownloadOutcome::MonitorSilent);
        silent.PortLost = result.PortLost;
        return Diagnose(silent, facts);
    }
    const std::string address = AddressOf(result.Address);
    if (result.PortLost) {
        Diagnosis gone = PortGone(facts, "while the flash was read (at " + address + ")");
        gone.Lines.push_back("nothing was written to the calculator");
        return gone;
    }
    Diagnosis lost{
        MonitorProblem,
        "read-word",
        {"the boot monitor stopped answering: no word from " + address + " in " +
             std::to_string(WordRetries + 1) + " reads, the monitor woken again before each",
         "nothing was written to the calculator"},
        "the boot monitor on " + facts.Port + " stopped answering at " + address};
    // The page shows its own list of what to check.
    if (facts.Speaker == FrontEnd::CommandLine) {
        lost.Lines.push_back("check the cable and run 'lumetra-cli probe'");
    } else if (facts.Speaker == FrontEnd::Window) {
        lost.Lines.push_back("check the cable and try again");
    }
    return lost;
}

std::string DifferingPagesLine(const std::vector<std::int32_t>& differing,
                               const std::string& flash) {
    if (!flash.empty() &&
        std::all_of(flash.begin(), flash.end(), [](char byte) { return byte == '\xFF'; })) {
        return "the flash is erased (every byte 0xFF): it holds no image";
    }
    constexpr std::size_t named = 8;
    std::string line = std::to_string(differing.size()) +
                       (differing.size() == 1 ? " page differs: " : " pages differ: ");
    for (std::size_t i = 0; i < differing.size() && i < named; ++i) {
        line += (i == 0 ? "" : ", ") + PageOf(differing[i] + 1);
    }
    if (differing.size() > named) {
        line += ", ...";
    }
    return line;
}

std::string ImageSizeLine(const std::string& image, std::uintmax_t size) {
    return image + " holds " + WithThousands(size) + " bytes; " + ImageRuleLine();
}

std::string ImageRefusalLine(DownloadOutcome refused, const std::string& path) {
    return refused == DownloadOutcome::ImageSize ? ImageFileSizeLine(path) : MissingImageLine(path);
}

Diagnosis UnreadableImage(const std::string& imagePath, const ImageReadError& error) {
    return {ImageProblem,
            "image",
            {imagePath + " exists but cannot be read: check that you may read it"},
            error.what()};
}

Diagnosis Diagnose(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    switch (result.Outcome) {
        case DownloadOutcome::Done:
            return {Success, "sent", {}};
        case DownloadOutcome::FileMissing:
            return {ImageProblem,
                    "image",
                    {MissingImageLine(facts.ImagePath)},
                    "cannot use " + facts.ImagePath + " as the image"};
        case DownloadOutcome::ImageSize:
            return {ImageProblem,
                    "image",
                    {ImageFileSizeLine(facts.ImagePath)},
                    "the image " + facts.ImagePath + " is not the size the loader takes"};
        case DownloadOutcome::PortUnavailable:
            return {PortProblem,
                    "port",
                    {PortOpenHint(port, facts.Open, facts.Speaker)},
                    PortOpenHeadline(port, facts.Open)};
        case DownloadOutcome::MonitorSilent:
            if (result.PortLost) {
                return PortGone(facts, "during the handshake");
            }
            return MonitorSilent(facts);
        case DownloadOutcome::PrepareFailed:
            if (result.PortLost) {
                return PortGone(facts, "during the register read");
            }
            return {MonitorProblem,
                    "register-read",
                    {"the boot monitor answered the handshake but not the register read: reset "
                     "the calculator into its boot monitor and try again"},
                    "the boot monitor on " + port + " did not answer the register read"};
        case DownloadOutcome::UploadFailed:
            if (result.PortLost) {
                return PortGone(facts, "during the loader upload");
            }
            return {UploadProblem,
                    "upload",
                    {"the boot monitor did not take the flash loader; nothing was written to the "
                     "flash: reset the calculator into its boot monitor and try again"},
                    result.Upload ? UploadHeadline(*result.Upload) : "the loader upload failed"};
        case DownloadOutcome::StreamFailed:
            return StreamFailed(result, facts);
        case DownloadOutcome::BackupFailed:
            return BackupFailed(result, facts);
        case DownloadOutcome::Interrupted:
            if (!result.Stream) {
                return {facts.InterruptedStatus,
                        "interrupted",
                        {"interrupted before the flash loader was started: nothing was written "
                         "to the flash"}};
            }
            return {facts.InterruptedStatus,
                    "interrupted",
                    {"interrupted after " + PageOf(result.Stream->PagesTaken) +
                         ": the flash is partly written",
                     Recover}};
    }
    return {InternalProblem, "internal", {}, "unknown outcome"};
}

}  // namespace lumetra
