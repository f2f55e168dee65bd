// lumetra-cli's exit statuses: what a script may rely on.
#pragma once

namespace lumetra {

enum ExitStatus {
    Success = 0,
    Usage = 1,           // bad arguments, or no single port to choose
    ImageProblem = 2,    // missing, unreadable, or not 130817 to 131072 bytes
    PortProblem = 3,     // could not be opened, held by another program, or went away
    MonitorProblem = 4,  // the boot monitor did not answer, or not the register read
    UploadProblem = 5,   // the loader upload
    StreamProblem = 6,   // the page stream
    SomeFailed = 7,      // several calculators: at least one failed (the summary says which)
    InternalProblem = 70,
    // Interrupted: 128 + the signal (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP or a closed console).
};

}  // namespace lumetra
