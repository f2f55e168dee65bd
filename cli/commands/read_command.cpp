#include "cli/commands/read_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>

#include "cli/output/download_log.h"
#include "cli/output/json_text.h"
#include "cli/output/progress_mode.h"
#include "cli/output/saved_file.h"
#include "diagnosis/exit_status.h"
#include "utils/sha256.h"

namespace lumetra {

void ReadCommand::AddOptions(CLI::App& command) {
    command.footer(ExitStatusHelp({
        {Success, "the whole flash is in FILE"},
        {Usage, "usage: bad arguments, no single port to choose, or FILE exists (--force)"},
        {ImageProblem, "FILE could not be written (nothing of it is left)"},
        {PortProblem},
        {MonitorProblem,
         "the boot monitor did not answer, or a read-word stopped answering\n"
         "(the second line names its address)"},
        {Interrupted, "interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): no FILE, nothing written"},
    }));
    AddReadingFlags(command, options_);
    command.add_flag("--force", force_, "Replace FILE when it exists");
    command
        .add_option("--log", log_,
                    "Add a JSON line to LOG when the read ends (version, system, port, identity, "
                    "outcome, SHA-256)")
        ->option_text("LOG");
    command
        .add_option("FILE", file_,
                    "Where the flash goes: 131,072 bytes, written whole or not at all")
        ->required();
}

int ReadCommand::Run(const PortChoice& ports) {
    const ProgressMode mode = ChooseProgress({options_.Json, options_.Quiet, options_.Trace});
    CliObserver observer(SinkAlone(mode), ports.Ports.empty() ? "" : ports.Ports.front());
    if (!PortToRead(ports, observer, options_)) {
        return Usage;
    }
    // Before the port is touched: a file that is there stays unless --force says otherwise.
    if (const std::string refusal = RefuseToReplace(file_, force_); !refusal.empty()) {
        EndReading(observer, {Usage, "usage", {"error: " + refusal}}, options_, "");
        return Usage;
    }
    std::unique_ptr<DownloadLog> log;
    if (!log_.empty() && !(log = DownloadLog::Open(log_))) {
        return Usage;
    }
    options_.Log = log.get();

    const FlashReading reading = ReadWholeFlash(ports.Ports.front(), observer, options_);
    if (reading.Failure.Status != Success) {
        EndReading(observer, reading.Failure, options_, "", reading.Late);
        return reading.Failure.Status;
    }
    try {
        SaveWhole(file_, reading.Bytes, force_);
    } catch (const std::runtime_error& e) {
        EndReading(observer,
                   {ImageProblem,
                    "file",
                    {"error: " + std::string(e.what()),
                     "the flash was read but not saved: nothing was "
                     "written to " +
                         file_}},
                   options_, "");
        return ImageProblem;
    }
    const std::string sha256 = Sha256Hex(reading.Bytes);
    char summary[160];
    std::snprintf(summary, sizeof summary, "read 512 pages (131,072 bytes) in %.0f seconds",
                  observer.Elapsed());
    observer.SetStatus(summary);
    if (options_.Json) {
        std::printf("{\"event\":\"saved\",\"file\":%s,\"bytes\":%zu,\"sha256\":\"%s\"}\n",
                    JsonQuote(file_).c_str(), reading.Bytes.size(), sha256.c_str());
    } else if (!options_.Quiet) {
        std::printf("%s into %s\nSHA-256 %s\n", summary, file_.c_str(), sha256.c_str());
        if (const std::string restart = RestartLine(reading); !restart.empty()) {
            std::printf("%s\n", restart.c_str());
        }
    }
    EndReading(observer, {Success, "read", {}}, options_, sha256, reading.Late);
    return Success;
}

}  // namespace lumetra
