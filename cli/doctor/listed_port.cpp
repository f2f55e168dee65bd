#include "cli/doctor/finding.h"
#include "utils/translate.h"

namespace lumetra {

std::vector<Finding> ListedPortFindings(const PortEntry& entry) {
    std::vector<Finding> findings = PortFindings(entry);
    if (!CalculatorPorts({entry}).empty()) {
        return findings;
    }
    for (Finding& finding : findings) {
        if (finding.Problem) {
            finding.Problem = false;
            finding.Note = true;
            finding.Line += Tr(" (used only when named with --port)");
        }
    }
    return findings;
}

}  // namespace lumetra
