#include "diagnosis/flash_facts.h"

namespace lumetra {

std::string ProgramOf(FrontEnd speaker) {
    switch (speaker) {
        case FrontEnd::Window:
            return "lumetra";
        case FrontEnd::Page:
            return "the browser";
        case FrontEnd::CommandLine:
            break;
    }
    return "lumetra-cli";
}

std::string ListPortsAdvice(FrontEnd speaker) {
    switch (speaker) {
        case FrontEnd::Window:
            return "pick it again in the port list";
        case FrontEnd::Page:
            return "";
        case FrontEnd::CommandLine:
            break;
    }
    return "run 'lumetra-cli ports'";
}

std::string OrListThePorts(const std::string& advice, FrontEnd speaker) {
    const std::string more = ListPortsAdvice(speaker);
    return more.empty() ? advice : advice + ", or " + more;
}

}  // namespace lumetra
