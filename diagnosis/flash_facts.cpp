#include "diagnosis/flash_facts.h"

#include "utils/translate.h"

namespace lumetra {

std::string ProgramOf(FrontEnd speaker) {
    switch (speaker) {
        case FrontEnd::Window:
            return "lumetra";
        case FrontEnd::Page:
            return Tr("the browser");
        case FrontEnd::CommandLine:
            break;
    }
    return "lumetra-cli";
}

std::string PortBoxName() {
    return Tr("Connect to");
}

std::string OrListThePorts(const std::string& advice, FrontEnd speaker) {
    switch (speaker) {
        case FrontEnd::Window:
            // TRANSLATORS: {advice} is what to do; {box} the window's label before its box of
            // ports, "Connect to", as the window shows it.
            return Tr("{advice}; the '{box}' box lists the ports again every second",
                      {{"advice", advice}, {"box", PortBoxName()}});
        case FrontEnd::Page:
            return advice;
        case FrontEnd::CommandLine:
            break;
    }
    const std::string more = Tr("run 'lumetra-cli ports'");
    // TRANSLATORS: {advice} is what to do, {more} the way to see the ports.
    return Tr("{advice}, or {more}", {{"advice", advice}, {"more", more}});
}

}  // namespace lumetra
