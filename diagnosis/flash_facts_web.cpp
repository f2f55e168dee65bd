// The page's port is the browser's: no pipe to ask about and no ModemManager in sight.
#include "diagnosis/flash_facts.h"

namespace lumetra {

FlashFacts GatherFacts(FrontEnd speaker, const DownloadResult&, const std::string& port,
                       const std::string& imagePath, const OpenFailure& open,
                       int interruptedStatus) {
    FlashFacts facts{port, imagePath, open, interruptedStatus};
    facts.Speaker = speaker;
    return facts;
}

}  // namespace lumetra
