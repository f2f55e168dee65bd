// What a diagnosis needs to know beyond a download's result, gathered here once for every front
// end: the command line, the window and the page.
#pragma once

#include <string>

#include "link/io_object.h"
#include "protocol/download.h"

namespace lumetra {

// Who says the diagnosis. Advice to run lumetra-cli is the command line's own; the window and
// the page point to what they show instead.
enum class FrontEnd { CommandLine, Window, Page };

struct FlashFacts {
    std::string Port, ImagePath;
    OpenFailure Open = {};      // LastOpenFailure() on the download's thread
    int InterruptedStatus = 0;  // the status of an interrupted download: 128 + the signal
    // The port is an emulator's pipe, and its emulator still served it when the download ended.
    bool EmulatorPipe = false, PipeServed = false;
    // ModemManager may open the port to probe it (ModemManagerMayProbe): asked after a failed
    // stream only.
    bool ModemManagerProbes = false;
    FrontEnd Speaker = FrontEnd::CommandLine;
};

// The program `speaker` is to a person: "lumetra-cli", "lumetra" (the window), "the browser".
std::string ProgramOf(FrontEnd speaker);

// `advice` and, where the front end has one, the way to see the ports: "check the cable, or run
// 'lumetra-cli ports'" on the command line; in the window, that its "Connect to" box lists them
// again every second; on the page `advice` alone, which has its own list of what to check.
std::string OrListThePorts(const std::string& advice, FrontEnd speaker);

// The window's box of ports as its label names it, for advice that points to it.
std::string PortBoxName();

// The facts of `result` on this system now, for `speaker`. `open`: LastOpenFailure() on the
// thread that tried to open the port.
FlashFacts GatherFacts(FrontEnd speaker, const DownloadResult& result, const std::string& port,
                       const std::string& imagePath, const OpenFailure& open = {},
                       int interruptedStatus = 0);

}  // namespace lumetra
