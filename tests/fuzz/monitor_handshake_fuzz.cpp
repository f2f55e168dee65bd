// The monitor handshake and the register read over a link that plays back the fuzzer's bytes
// (see fuzz_link.h for the script): ConnectMonitor, then PrepareDevice as a download runs them.
// Both must never read past a buffer, never wait without end, take no more bytes than their
// bounds allow (1,000 per handshake attempt, 4 for the register read), and do exactly what a
// plain model of the monitor's rules says: the same result, the same bytes taken, the same
// writes.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "protocol/monitor.h"
#include "protocol/timeouts.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_link.h"

using lumetra::fuzz::FuzzLink;

namespace {

// ConnectMonitor pauses 1 ms and 10 ms between its writes to give the monitor time; under the
// fuzzer those pauses are counted, not slept, or every input would cost up to 33 ms.
thread_local bool countSleeps = false;
thread_local std::int64_t slept = 0;  // nanoseconds

constexpr int Attempts = 3;
constexpr std::size_t AttemptBytes = 1000;
constexpr int LF = 0x0A;
constexpr int CR = 0x0D;

// What the device in the script lets the host see, read by the monitor's rules.
struct Model {
    std::deque<int> script;
    bool open = true;
    std::size_t taken = 0;
    std::size_t writes = 0;

    // The next reply byte, or -1 for a silence, the end of the script or a failed link.
    int Next() {
        if (!open || script.empty()) {
            return -1;
        }
        const int next = script.front();
        script.pop_front();
        if (next < 0) {
            open = next != FuzzLink::Failure;
            return -1;
        }
        ++taken;
        return next;
    }

    // Wake bytes and "N#", then an LF directly followed by a CR within 1,000 bytes.
    bool Attempt() {
        if (!open) {
            return false;
        }
        writes += 2;
        bool afterLf = false;
        for (std::size_t bytes = 0; bytes < AttemptBytes; ++bytes) {
            const int byte = Next();
            if (byte < 0) {
                return false;
            }
            if (afterLf && byte == CR) {
                return true;
            }
            // The byte after an LF is either the CR or dropped unseen, even when it is an LF.
            afterLf = !afterLf && byte == LF;
        }
        return false;
    }

    bool Connect() {
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            if (Attempt()) {
                return true;
            }
        }
        return false;
    }

    // Six commands, a read of four bytes, and the last command only after a whole word.
    bool Prepare() {
        if (!open) {
            return false;
        }
        writes += 6;
        for (int i = 0; i < 4; ++i) {
            if (Next() < 0) {
                return false;
            }
        }
        writes += 1;
        return true;
    }
};

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (countSleeps) {
        slept += std::int64_t{request->tv_sec} * 1'000'000'000 + request->tv_nsec;
        return 0;
    }
    const int error = ::clock_nanosleep(CLOCK_REALTIME, 0, request, remaining);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::deque<int> script = FuzzLink::Decode(std::span(data, size));
    Model model{script};
    const bool expectConnected = model.Connect();
    const std::size_t connectTaken = model.taken;
    const std::size_t connectWrites = model.writes;
    const bool expectPrepared = expectConnected && model.Prepare();

    FuzzLink link(script);
    countSleeps = true;
    slept = 0;
    const bool connected = lumetra::ConnectMonitor(link);
    const std::size_t connectReads = link.reads;
    const std::int64_t connectWaited = link.waited;
    const std::int64_t connectSlept = slept;
    FUZZ_CHECK(connected == expectConnected);
    FUZZ_CHECK(link.received.size() == connectTaken);
    FUZZ_CHECK(link.writes.size() == connectWrites);
    // Bounded: 1,000 bytes and one timeout per attempt, and its two short pauses.
    FUZZ_CHECK(connectTaken <= Attempts * AttemptBytes);
    FUZZ_CHECK(connectReads <= Attempts * (AttemptBytes + 1));
    FUZZ_CHECK(connectWaited <= Attempts * lumetra::MonitorReplyTimeout.count());
    FUZZ_CHECK(connectSlept <= Attempts * 11'000'000);
    for (std::size_t i = 0; i < link.writes.size(); ++i) {
        FUZZ_CHECK(link.writes[i] == (i % 2 == 0 ? std::string("\x80\x80#") : "N#"));
    }
    if (connected) {
        FUZZ_CHECK(link.received.ends_with("\n\r"));
    }

    if (connected) {
        const bool prepared = lumetra::PrepareDevice(link);
        FUZZ_CHECK(prepared == expectPrepared);
        FUZZ_CHECK(link.received.size() - connectTaken <= 4);
        FUZZ_CHECK(link.received.size() == model.taken);
        FUZZ_CHECK(link.writes.size() == model.writes);
        FUZZ_CHECK(link.reads - connectReads == 1);
        FUZZ_CHECK(link.waited - connectWaited <= lumetra::MonitorReplyTimeout.count());
        FUZZ_CHECK(!prepared || link.writes.back() == "WFFFFF844,00010000#");
    }
    countSleeps = false;
    return 0;
}
