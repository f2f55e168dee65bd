#include "cli/commands/doctor_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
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

namespace {

// The columns a label takes: its letters, however many bytes each is in UTF-8.
std::size_t TextWidth(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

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
    // The findings are said once: to a person in their language, to a script in English.
    const SpeakingIn speaking(json_ ? Language() : ReaderLanguage());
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
        findings.push_back({Tr("ports"),
                            Tr("no USB serial port or emulator pipe: connect the calculator or "
                               "start the emulator"),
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
    // TRANSLATORS: the three levels of doctor's findings, at the start of each line.
    const std::string problemLabel = TrIn("finding", "problem"),
                      infoLabel = TrIn("finding", "info"), okLabel = TrIn("finding", "ok");
    const std::size_t width =
        std::max({TextWidth(problemLabel), TextWidth(infoLabel), TextWidth(okLabel)});
    bool problem = false;
    for (const Finding& finding : findings) {
        problem = problem || finding.Problem;
        const char* label = finding.Problem ? "problem" : finding.Note ? "info" : "ok";
        const std::string& said = finding.Problem ? problemLabel
                                  : finding.Note  ? infoLabel
                                                  : okLabel;
        if (json_) {
            const nlohmann::ordered_json line{
                {"subject", finding.Subject},
                {"problem", finding.Problem},
                {"level", label},
                {"says", finding.Line},
                {"elapsed", JsonSeconds(Seconds(Clock::now() - started))}};
            std::printf("%s\n", JsonLine(line).c_str());
        } else {
            std::printf("%s%s  %s: %s\n", said.c_str(),
                        std::string(width - TextWidth(said), ' ').c_str(),
                        TerminalText(finding.Subject).c_str(), TerminalLines(finding.Line).c_str());
        }
    }
    return problem ? Usage : Success;
}

}  // namespace lumetra
