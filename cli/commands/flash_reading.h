// What `read` and `verify` share: the whole flash read from one port, and what its end means.
#pragma once

#include <string>

#include "cli/commands/command.h"
#include "cli/output/cli_observer.h"
#include "cli/output/download_log.h"
#include "diagnosis/diagnosis.h"
#include "protocol/flash_reader.h"

namespace CLI {
class App;
}  // namespace CLI

namespace lumetra {

// How a command that reads shows itself: the options every one of them takes.
struct ReadingOptions {
    bool Trace = false, Quiet = false, Json = false;
    DownloadLog* Log = nullptr;  // --log, opened before the port is touched: takes the end object
    bool Words = false;          // --words: the monitor's read-word, without our reading program
};

// --trace, --quiet, --json and --words, for a command that reads.
void AddReadingFlags(CLI::App& command, ReadingOptions& options);

struct FlashReading {
    std::string Bytes;        // the whole flash, when Failure.Status is Success and it was asked
    Diagnosis Failure;        // Success, or why the flash did not come whole
    ReplyLateness Late = {};  // how late the words came
    std::vector<std::uint32_t> Sums = {};  // the page sums, when they were asked for
    bool Restarts = false;  // our reading program read it and asked for the device reset
};

// Opens `port`, wakes the monitor and reads what `what` asks for from the whole flash (through
// our reading program, else or with --words through read-word), on a thread of its own: an
// interrupt ends lumetra-cli at once (the device is only read, nothing on it changes): it is
// said, with --json its end object, and the process ends with the interrupt's status. Nothing
// has been written to a file by then.
FlashReading ReadWholeFlash(const std::string& port, CliObserver& observer,
                            const ReadingOptions& options, ReadWhat what = ReadWhat::Flash);

// Says the diagnosis's lines, then the hint when the words came late throughout (what that
// cost the read), and, for --json, prints the end object; with --log appends it. `sha256`: of
// what the command read or compared with (empty: none).
void EndReading(CliObserver& observer, const Diagnosis& diagnosis, const ReadingOptions& options,
                const std::string& sha256, const ReplyLateness& late = {});

// The line that says the calculator restarts after our reading program; empty when it did not
// run.
std::string RestartLine(const FlashReading& reading);

// True when a port was chosen to read; else says why none was (with --json the end object) and
// the command ends with Usage.
bool PortToRead(const PortChoice& ports, CliObserver& observer, const ReadingOptions& options);

}  // namespace lumetra
