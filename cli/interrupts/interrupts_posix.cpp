/*
 * Keeps the signals' traces in two atomics, which the handler writes and ordinary code polls.
 * Until CatchInterrupts has run, the signals keep their earlier effect.
 */
#include <signal.h>

#include <atomic>

#include "cli/interrupts/interrupts.h"

namespace lumetra {

namespace {

// Lock-free atomics are safe to touch from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> ctrlC{0};
std::atomic<int> stopSignal{0};

extern "C" void CountSignal(int number) {
    if (number == SIGINT) {
        ctrlC.fetch_add(1);
    } else {
        // A later SIGTERM or SIGHUP replaces the earlier one.
        stopSignal.store(number);
    }
}

}  // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
}

Interrupts PendingInterrupts() {
    return {ctrlC.load(), stopSignal.load()};
}

int InterruptedStatus(const Interrupts& interrupts) {
    // A stop signal outranks Ctrl-C: SIGTERM (15) gives 143, and without one SIGINT (2) gives 130.
    return 128 + (interrupts.StopSignal != 0 ? interrupts.StopSignal : SIGINT);
}

void DownloadEnded() {}

}  // namespace lumetra
