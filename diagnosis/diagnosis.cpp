#include "diagnosis/diagnosis.h"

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
        return {PortProblem, "port", {port + " went away " + during + ": check the cable"}};
    }
    if (facts.PipeServed) {
        return {
            PortProblem,
            "port",
            {port + " is held by another program: the emulator serves one host at a time; close "
                    "the other program and try again"}};
    }
    return {PortProblem,
            "port",
            {"the emulator closed " + port + " " + during +
             ": start it again, or run 'lumetra-cli ports'"}};
}

Diagnosis StreamFailed(const DownloadResult& result, const FlashFacts& facts) {
    const std::string& port = facts.Port;
    const StreamResult& stream = *result.Stream;
    const std::string failed = PageOf(stream.PagesTaken + 1);
    std::vector<std::string> lines;
    if (stream.End == StreamEnd::NoStart) {
        lines = {
            "the flash loader did not start (no 'C' within a second); nothing was written "
            "to the flash",
            Recover};
    } else if (result.PortLost) {
        lines = {port + " went away at " + failed + ": the flash is partly written",
                 "reconnect, then " + Recover};
    } else if (stream.End == StreamEnd::Refused) {
        lines = {failed +
                     " was rejected ten times (its check byte did not match): the flash is "
                     "partly written",
                 "check the cable, then " + Recover};
    } else {
        lines = {"no answer to " + failed + " for a second: the flash is partly written", Recover};
    }
    if (facts.ModemManagerProbes && !result.PortLost) {
        lines.push_back("hint: ModemManager runs and may open " + port +
                        " to probe it for a modem, writing to the calculator on the way: " +
                        ModemManagerRemedy);
    }
    return {StreamProblem, "stream", lines};
}

// The backup read before a download: a read that failed as any read does, or a file that could
// not be kept (the front end has said why).
Diagnosis BackupFailed(const DownloadResult& result, const FlashFacts& facts) {
    if (!result.Backup || result.Backup->End == ReadEnd::Read) {
        return {ImageProblem,
                "backup",
                {"the backup could not be kept: nothing was written to the flash"}};
    }
    return DiagnoseRead(*result.Backup, facts);
}

}  // namespace

std::string WithThousands(std::uintmax_t count) {
    std::string digits = std::to_string(count);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

Diagnosis DiagnoseRead(const ReadResult& result, const FlashFacts& facts) {
    if (result.End == ReadEnd::MonitorSilent) {
        DownloadResult silent(DownloadOutcome::MonitorSilent);
        silent.PortLost = result.PortLost;
        return Diagnose(silent, facts);
    }
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", static_cast<unsigned>(result.Address));
    if (result.PortLost) {
        Diagnosis gone =
            PortGone(facts, "while the flash was read (at " + std::string(address) + ")");
        gone.Lines.push_back("nothing was written to the calculator");
        return gone;
    }
    if (result.End == ReadEnd::ReaderStopped) {
        const auto page =
            static_cast<std::int32_t>((result.Address - FlashAddress) / FlashPageSize);
        return {MonitorProblem,
                "reader",
                {"the reading program stopped sending at " + PageOf(page + 1) +
                     ", or that page's check kept failing",
                 "nothing was written to the calculator; it runs the reading program until it "
                 "is reset: reset it into its boot monitor and read again",
                 "check the cable, or read word by word with --words"}};
    }
    return {
        MonitorProblem,
        "read-word",
        {"the boot monitor stopped answering: no word from " + std::string(address) + " in " +
             std::to_string(WordRetries + 1) + " reads, the monitor woken again before each",
         "nothing was written to the calculator", "check the cable and run 'lumetra-cli probe'"}};
}

std::string DifferingPagesLine(const std::vector<std::int32_t>& differing) {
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

Diagnosis UnreadableImage(const std::string& imagePath, const ImageReadError& error) {
    return {ImageProblem,
            "image",
            {"error: " + std::string(error.what()),
             imagePath + " exists but cannot be read: check that you may read it"}};
}

Diagnosis Diagnose(const DownloadResult& result, const FlashFacts& facts) {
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
                return PortGone(facts, "during the handshake");
            }
            return {MonitorProblem,
                    "monitor",
                    {"no answer from the boot monitor on " + port + " (" +
                         std::to_string(ConnectAttempts) + " attempts):",
                     "  is the calculator in its boot monitor?",
                     "  is " + port + " the calculator's port? 'lumetra-cli ports' lists them",
                     "  after an interrupted download, reset the calculator into its boot "
                     "monitor first"}};
        case DownloadOutcome::PrepareFailed:
            if (result.PortLost) {
                return PortGone(facts, "during the register read");
            }
            return {MonitorProblem,
                    "register-read",
                    {"the boot monitor answered the handshake but not the register read: reset "
                     "the calculator into its boot monitor and try again"}};
        case DownloadOutcome::UploadFailed:
            if (result.PortLost) {
                return PortGone(facts, "during the loader upload");
            }
            return {UploadProblem,
                    "upload",
                    {"the boot monitor did not take the flash loader; nothing was written to the "
                     "flash: reset the calculator into its boot monitor and try again"}};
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
    return {InternalProblem, "internal", {"unknown outcome"}};
}

}  // namespace lumetra
