#include "cli/commands/doctor_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>

#include "cli/doctor/finding.h"
#include "cli/output/download_end.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "utils/json_text.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

std::string DoctorCommand::Description() const {
    return Tr(
        "Check the ports, this user's access to them, the programs that take ports, the "
        "image and the system; change nothing");
}

void DoctorCommand::AddOptions(CLI::App& command) {
    command.add_option("--port", port_,
                       Tr("Check this port only; default: every port that 'lumetra-cli ports' "
                          "lists"));
    command.add_flag("--json", json_,
                     // TRANSLATORS: "problem" is a key of the JSON objects: keep it as it is.
                     Tr("One JSON object per finding on standard output, each with \"problem\""));
    // TRANSLATORS: the help's name of the image argument, in capitals; the help's texts name it
    // so ("Send IMAGE to the calculator").
    command.add_option(TrIn("placeholder", "IMAGE"), image_,
                       Tr("An image file to check (size and SHA-256)"));
}

int DoctorCommand::Run(const PortOptions&) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    const auto Seconds = [](Clock::duration duration) {
        return std::chrono::duration<double>(duration).count();
    };
    std::vector<Finding> findings = SystemFindings(version_);
    // Every port `ports` lists, described in one look at the system, or the one named.
    const std::vector<PortEntry> entries = port_.empty()
                                               ? DescribePorts(TIOObject::GetPortList())
                                               : std::vector<PortEntry>{DescribeNamedPort(port_)};
    if (port_.empty() && CalculatorPorts(entries).empty()) {
        findings.push_back({"ports",
                            "no USB serial port or emulator pipe: connect the calculator or "
                            "start the emulator",
                            true});
    }
    for (const PortEntry& entry : entries) {
        for (Finding& finding : port_.empty() ? ListedPortFindings(entry) : PortFindings(entry)) {
            findings.push_back(std::move(finding));
        }
    }
    for (Finding& finding : GrabberFindings()) {
        findings.push_back(std::move(finding));
    }
    if (!image_.empty()) {
        for (Finding& finding : ImageFindings(image_)) {
            findings.push_back(std::move(finding));
        }
    }
    bool problem = false;
    for (const Finding& finding : findings) {
        problem = problem || finding.Problem;
        const char* label = finding.Problem ? "problem" : finding.Note ? "info" : "ok";
        if (json_) {
            const nlohmann::ordered_json line{
                {"subject", finding.Subject},
                {"problem", finding.Problem},
                {"level", label},
                {"says", finding.Line},
                {"elapsed", JsonSeconds(Seconds(Clock::now() - started))}};
            std::printf("%s\n", JsonLine(line).c_str());
        } else {
            std::printf("%-7s  %s: %s\n", label, TerminalText(finding.Subject).c_str(),
                        TerminalLines(finding.Line).c_str());
        }
    }
    return problem ? Usage : Success;
}

}  // namespace lumetra
