#include "cli/commands/doctor_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/doctor/finding.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/exit_status.h"
#include "link/io_object.h"
#include "utils/json_text.h"
#include "utils/terminal_text.h"

namespace lumetra {

std::string DoctorCommand::Description() const {
    return "Check the ports, this user's access to them, the programs that take ports, the "
           "image and the system; change nothing";
}

void DoctorCommand::AddOptions(CLI::App& command) {
    command.add_option("--port", port_,
                       "Check this port only; default: every port that 'lumetra-cli ports' lists");
    command.add_flag("--json", json_,
                     "One JSON object per finding on standard output, each with \"problem\"");
    command.add_option("IMAGE", image_, "An image file to check (size and SHA-256)");
    command.footer(ExitStatusHelp(
        {{Success, "nothing is wrong"}, {Usage, "something is: its line says what to do"}}));
}

int DoctorCommand::Run(const PortOptions&) {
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
        for (Finding& finding : PortFindings(entry)) {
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
        if (json_) {
            std::printf("{\"subject\":%s,\"problem\":%s,\"says\":%s}\n",
                        JsonQuote(finding.Subject).c_str(), finding.Problem ? "true" : "false",
                        JsonQuote(finding.Line).c_str());
        } else {
            std::printf("%-7s  %s: %s\n", finding.Problem ? "problem" : "ok",
                        TerminalText(finding.Subject).c_str(), TerminalLines(finding.Line).c_str());
        }
    }
    return problem ? Usage : Success;
}

}  // namespace lumetra
