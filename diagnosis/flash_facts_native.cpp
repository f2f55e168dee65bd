#include "diagnosis/flash_facts.h"
#include "diagnosis/modem_probe.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"

namespace lumetra {

FlashFacts GatherFacts(FrontEnd speaker, const DownloadResult& result, const std::string& port,
                       const std::string& imagePath, const OpenFailure& open,
                       int interruptedStatus) {
    FlashFacts facts{port, imagePath, open, interruptedStatus};
    facts.Speaker = speaker;
    facts.EmulatorPipe = !IsSerialPortName(port);
    facts.PipeServed = facts.EmulatorPipe && result.PortLost && PipeIsServed(port);
    facts.ModemManagerProbes =
        result.Outcome == DownloadOutcome::StreamFailed && ModemManagerMayProbe(port);
    return facts;
}

}  // namespace lumetra
