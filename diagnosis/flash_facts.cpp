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

std::string ListPortsAdvice(FrontEnd speaker) {
    switch (speaker) {
        case FrontEnd::Window:
            return Tr("pick it again in the port list");
        case FrontEnd::Page:
            return "";
        case FrontEnd::CommandLine:
            break;
    }
    return Tr("run 'lumetra-cli ports'");
}

std::string OrListThePorts(const std::string& advice, FrontEnd speaker) {
    const std::string more = ListPortsAdvice(speaker);
    // TRANSLATORS: {advice} is what to do, {more} the way to see the ports.
    return more.empty() ? advice : Tr("{advice}, or {more}", {{"advice", advice}, {"more", more}});
}

}  // namespace lumetra
