#include "cli/fleet/fleet_summary.h"

#include <algorithm>
#include <cstdio>

#include "diagnosis/exit_status.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

// The min keeps the unsigned subtraction from wrapping round: text already longer than width comes
// back as it is.
std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width - std::min(width, text.size()), ' ');
}

}  // namespace

std::string FleetSummary(const std::vector<DeviceEnd>& ends, const std::string& sha256) {
    std::size_t portWidth = 0, outcomeWidth = 0, failed = 0;
    for (const DeviceEnd& end : ends) {
        portWidth = std::max(portWidth, end.Port.size());
        outcomeWidth = std::max(outcomeWidth, end.Result.Outcome.size());
        failed += end.Result.Status == Success ? 0 : 1;
    }
    std::string text =
        TrPlural("{count} calculator: {flashed} flashed, {failed} failed",
                 "{count} calculators: {flashed} flashed, {failed} failed", ends.size(),
                 {{"count", std::to_string(ends.size())},
                  {"flashed", std::to_string(ends.size() - failed)},
                  {"failed", std::to_string(failed)}}) +
        "\n" + Tr("image sha256 {sha256}", {{"sha256", sha256}}) + "\n";
    for (const DeviceEnd& end : ends) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%6.1f s", end.Seconds);
        std::string line = "  " + Padded(end.Port, portWidth) + "  " +
                           Padded(end.Result.Outcome, outcomeWidth) + "  " + seconds;
        if (!end.Message.empty()) {
            line += "  " + end.Message;
        }
        text += line + "\n";
    }
    return text;
}

std::vector<std::string> FailedPorts(const std::vector<DeviceEnd>& ends) {
    std::vector<std::string> ports;
    for (const DeviceEnd& end : ends) {
        if (end.Result.Status != Success) {
            ports.push_back(end.Port);
        }
    }
    return ports;
}

std::string RetryAdvice(const std::vector<DeviceEnd>& ends, const std::vector<ShellLine>& retry) {
    std::string text;
    for (const DeviceEnd& end : ends) {
        if (end.Result.Status == Success) {
            continue;
        }
        std::string need;
        if (end.FlashTouched) {
            need =
                Tr("its flash is partly written: reset the calculator into its boot monitor "
                   "first");
        } else if (end.Result.Outcome == "port") {
            need = Tr("nothing was written: check its cable, or close the program that holds it");
        } else {
            need =
                Tr("nothing was written: check that the calculator is in its boot monitor "
                   "(reset it into the boot monitor after an interrupted download)");
        }
        text += "  " + end.Port + ": " + need + "\n";
    }
    if (text.empty()) {
        return text;
    }
    text = Tr("to try the failed calculators again:") + "\n" + text;
    for (std::size_t i = 0; i < retry.size(); ++i) {
        const std::string& shell = retry[i].Shell;
        // TRANSLATORS: {shell} is cmd.exe or PowerShell.
        const std::string lead =
            i == 0 ? (shell.empty() ? Tr("then run:")
                                    : Tr("then run, in {shell}:", {{"shell", shell}}))
                   : (shell.empty() ? Tr("or:") : Tr("or in {shell}:", {{"shell", shell}}));
        text += lead + "\n  " + retry[i].Line + "\n";
    }
    return text;
}

int FleetStatus(int status, const DeviceEnd& end) {
    if (status > 128) {
        return status;
    }
    if (end.Result.Status > 128) {
        return end.Result.Status;
    }
    return end.Result.Status != Success ? SomeFailed : status;
}

int FleetStatus(const std::vector<DeviceEnd>& ends) {
    int status = Success;
    for (const DeviceEnd& end : ends) {
        status = FleetStatus(status, end);
    }
    return status;
}

}  // namespace lumetra
