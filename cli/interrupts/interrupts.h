// Ctrl-C, SIGTERM and SIGHUP during a download (on Windows: Ctrl-C, Ctrl-Break and closing the
// console). The handlers only count them; the download's observer reads the counts at the
// points where the download may stop.
#pragma once

namespace lumetra {

struct Interrupts {
    int CtrlC = 0;       // Ctrl-C presses so far
    int StopSignal = 0;  // SIGTERM or SIGHUP (a closing console counts as SIGHUP); 0: none
};

// From here on the signals above no longer end the process; they are counted.
void CatchInterrupts();
Interrupts PendingInterrupts();
// The exit status of a download that interrupts ended: 128 + the signal that ended it.
int InterruptedStatus(const Interrupts& interrupts);
// The download has closed its link and lumetra-cli has said how it ended. On Windows a closing
// console waits for this (the system ends the process as soon as its handler returns);
// elsewhere it does nothing.
void DownloadEnded();

}  // namespace lumetra
