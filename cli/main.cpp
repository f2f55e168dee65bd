// lumetra-cli: the download of the window, from a terminal or a script.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "cli/json_text.h"
#include "cli/port_catalog.h"
#include "cli/terminal_observer.h"
#include "cli/trace_printer.h"
#include "cli/verdict.h"
#include "link/io_object.h"
#include "lumetra/version.h"
#include "protocol/download.h"
#include "utils/utils.h"

using namespace lumetra;

namespace {

const char* const ExitStatusHelp = R"(Exit status:
  0  the image was sent
  1  usage: bad arguments, or no single port to choose
  2  the image is missing, unreadable, or not 130817 to 131072 bytes
  3  the port: it could not be opened, another program holds it, or it went away
     (the second line says which)
  4  the boot monitor did not answer, or the register read failed
  5  the loader upload failed
  6  the page stream failed: the flash is partly written
 70  lumetra-cli itself failed unexpectedly (the message says how)
130  interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): a second line says whether the
     flash was touched

Without --port, the port is $LUMETRA_PORT, else the one USB serial port or emulator
pipe there is (built-in serial ports beside it do not count).)";

struct FlashOptions {
    std::string Port, Image;
    bool Trace = false, Quiet = false, Json = false;
};

int ListPorts(bool json) {
    const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
    if (json) {
        std::printf("%s\n", PortsJson(entries).c_str());
    } else {
        std::printf("%s", PortTable(entries).c_str());
    }
    return Success;
}

// --port, else LUMETRA_PORT, else the one likely port; several or none is for the user to sort
// out, and `errors` says so.
std::optional<std::string> ChoosePort(const FlashOptions& options,
                                      std::vector<std::string>& errors) {
    if (!options.Port.empty()) {
        return options.Port;
    }
    if (const char* port = std::getenv("LUMETRA_PORT"); port != nullptr && *port != '\0') {
        return std::string(port);
    }
    const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
    if (auto port = ChooseDefaultPort(entries)) {
        return port;
    }
    if (entries.empty()) {
        errors.push_back(
            "error: no port found: connect the calculator or start the emulator, "
            "or name the port with --port");
    } else {
        errors.push_back("error: " + std::to_string(entries.size()) +
                         " ports found: choose one with --port (or set LUMETRA_PORT)");
        for (const PortEntry& entry : entries) {
            errors.push_back("  " + entry.Name + "  " + Describe(entry));
        }
    }
    return std::nullopt;
}

// --json's last object: the outcome, and every line said on standard error (on success the
// elapsed time instead).
void PrintJsonEnd(const TerminalObserver& observer, const std::string& outcome, int status,
                  const std::optional<DownloadResult>& result) {
    std::vector<std::string> said = observer.Said();
    if (status == Success) {
        said.push_back(observer.Status());
    }
    std::string messages;
    for (const std::string& line : said) {
        messages += (messages.empty() ? "" : ",") + JsonQuote(line);
    }
    std::string pages;
    if (result && result->Stream) {
        pages = ",\"pages_written\":" + std::to_string(result->Stream->PagesTaken);
    }
    std::printf(
        "{\"event\":\"end\",\"outcome\":%s,\"status\":%d%s,\"elapsed\":%.3f,"
        "\"messages\":[%s]}\n",
        JsonQuote(outcome).c_str(), status, pages.c_str(), observer.Elapsed(), messages.c_str());
    std::fflush(stdout);
}

// Says the verdict's lines and, for --json, the last object; the elapsed time on success.
void Conclude(TerminalObserver& observer, const Verdict& verdict, const FlashOptions& options,
              const std::optional<DownloadResult>& result) {
    observer.FinishProgress(result && result->Outcome == DownloadOutcome::Interrupted);
    for (const std::string& line : verdict.Lines) {
        observer.Say(line);
    }
    if (verdict.Status == Success && !options.Json && !options.Quiet) {
        std::printf("%s\n", observer.Status().c_str());
    }
    if (options.Json) {
        PrintJsonEnd(observer, verdict.Outcome, verdict.Status, result);
    }
}

// The download runs on a thread of its own, so that an interrupt before the loader starts ends
// lumetra-cli at once rather than after the link's current wait (up to a second). Until then
// the flash is untouched, and holding the observer keeps the download from starting the loader
// while lumetra-cli says so and ends; the system closes the link. Later interrupts are the
// download's own to answer, after a page's reply.
std::optional<DownloadResult> RunDownload(const DownloadRequest& request,
                                          TerminalObserver& observer, const FlashOptions& options,
                                          int& openError, Verdict& failure) {
    std::optional<DownloadResult> result;
    std::atomic<bool> finished = false;
    std::thread download([&] {
        std::unique_ptr<TIOObject> io;
        try {
            result = DownloadImage(request, observer, io);
            openError = LastOpenError();  // kept for this thread only
        } catch (const ImageReadError& e) {
            failure = {ImageProblem,
                       "image",
                       {"error: " + std::string(e.what()), UnreadableImageLine(request.ImagePath)}};
        } catch (const std::exception& e) {
            failure.Lines = {"error: " + std::string(e.what())};
        }
        finished = true;
    });
    // Once the loader runs, there is nothing left to watch here.
    while (!finished && !observer.LoaderStarted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto hold = observer.Hold();
        const Interrupts interrupts = PendingInterrupts();
        if (!finished && !observer.LoaderStarted() &&
            (interrupts.CtrlC > 0 || interrupts.StopSignal != 0)) {
            const DownloadResult stopped(DownloadOutcome::Interrupted);
            const FlashFacts facts{request.PortName, request.ImagePath, 0,
                                   InterruptedStatus(interrupts)};
            Conclude(observer, Judge(stopped, facts), options, stopped);
            std::fflush(nullptr);
            std::_Exit(InterruptedStatus(interrupts));
        }
    }
    download.join();
    return result;
}

int Flash(const FlashOptions& options) {
    auto progress = TerminalObserver::Progress::None;
    if (options.Json) {
        progress = TerminalObserver::Progress::Json;
    } else if (!options.Quiet) {
        progress = ErrorsGoToTerminal() && !options.Trace ? TerminalObserver::Progress::Bar
                                                          : TerminalObserver::Progress::Lines;
    }
    std::vector<std::string> errors;
    const std::optional<std::string> port = ChoosePort(options, errors);
    TerminalObserver observer(progress, port.value_or(""));
    if (!port) {
        for (const std::string& line : errors) {
            observer.Say(line);
        }
        if (options.Json) {
            PrintJsonEnd(observer, "usage", Usage, std::nullopt);
        }
        return Usage;
    }

    CatchInterrupts();
    if (options.Trace) {
        StartTrace(stderr);
    }
    Verdict verdict{InternalProblem, "internal", {}};
    int openError = 0;
    const std::optional<DownloadResult> result =
        RunDownload({*port, options.Image}, observer, options, openError, verdict);
    FlushTrace();
    if (result) {
        const FlashFacts facts{*port, options.Image, openError,
                               InterruptedStatus(PendingInterrupts())};
        verdict = Judge(*result, facts);
    }
    Conclude(observer, verdict, options, result);
    DownloadEnded();
    return verdict.Status;
}

}  // namespace

int main(int argc, char** argv) {
    InitCrcTable();
    InitPerfFrequency();

    CLI::App app{
        "Writes an operating system image into a calculator's flash, over a serial port "
        "or an emulator's pipe."};
    app.footer(ExitStatusHelp);
    app.set_version_flag("--version", std::string("lumetra-cli ") + kVersion);
    app.require_subcommand(1);

    bool portsJson = false;
    auto* ports = app.add_subcommand("ports",
                                     "List the serial ports and emulator pipes, each "
                                     "with what it is");
    ports->add_flag("--json", portsJson, "One JSON array of the ports on standard output");

    FlashOptions options;
    auto* flash = app.add_subcommand("flash", "Send IMAGE to the calculator");
    flash->add_option("--port", options.Port,
                      "Serial port (ttyUSB0, /dev/ttyUSB0) or emulator pipe (QZ01); default: "
                      "$LUMETRA_PORT, else the one USB serial port or emulator pipe");
    flash->add_flag("--trace", options.Trace,
                    "Show every byte sent and received on standard error");
    flash->add_flag("--quiet", options.Quiet,
                    "No steps, no progress and no final line; errors only");
    flash->add_flag("--json", options.Json,
                    "One JSON object per line on standard output: each step, each page, then the "
                    "outcome with the exit status; errors stay text on standard error");
    flash->add_option("IMAGE", options.Image, "The image file (130817 to 131072 bytes)")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? Success : Usage;
    }
    if (*ports)
        return ListPorts(portsJson);
    return Flash(options);
}
