#include <windows.h>

#include <atomic>

#include "cli/interrupts/interrupts.h"

namespace lumetra {

namespace {

// The numbers the statuses are made of, as on POSIX systems.
constexpr int InterruptSignal = 2;
constexpr int HangUpSignal = 1;
// The system ends the process five seconds after a close event at the latest: enough for the
// current page's reply (a second) and the link's drain (a second).
constexpr DWORD CloseWaitMs = 4500;

std::atomic<int> ctrlC{0};
std::atomic<int> stopSignal{0};
HANDLE downloadEnded = nullptr;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            ctrlC.fetch_add(1);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            stopSignal.store(HangUpSignal);
            ::WaitForSingleObject(downloadEnded, CloseWaitMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void CatchInterrupts() {
    downloadEnded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

Interrupts PendingInterrupts() {
    return {ctrlC.load(), stopSignal.load()};
}

int InterruptedStatus(const Interrupts& interrupts) {
    return 128 + (interrupts.StopSignal != 0 ? interrupts.StopSignal : InterruptSignal);
}

void DownloadEnded() {
    if (downloadEnded != nullptr) {
        ::SetEvent(downloadEnded);
    }
}

}  // namespace lumetra
