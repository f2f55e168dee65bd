// lumetra-cli: the download of the window, from a terminal or a script.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "cli/conclusion.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/flash_several.h"
#include "cli/interrupts.h"
#include "cli/port_catalog.h"
#include "cli/terminal_observer.h"
#include "cli/trace_printer.h"
#include "cli/verdict.h"
#include "cli/watch.h"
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
  7  several calculators (flash with several ports, or watch): some failed; the
     summary says which
 70  lumetra-cli itself failed unexpectedly (the message says how)
130  interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): a second line says whether the
     flash was touched; with several calculators, when an interrupt stopped one

Without --port, the port is $LUMETRA_PORT, else the one USB serial port or emulator
pipe there is (built-in serial ports beside it do not count).)";

const char* const WatchStatusHelp = R"(Exit status:
  0  every calculator flashed was sent its image (or none came)
  1  usage: bad arguments, or the log cannot be opened
  2  the image is missing, unreadable, or not 130817 to 131072 bytes
  7  some calculators failed; their lines say which
 70  lumetra-cli itself failed unexpectedly (the message says how)
130  an interrupt (143 SIGTERM, 129 SIGHUP) stopped a download: its line says whether the
     flash was touched)";

struct FlashOptions {
    std::vector<std::string> Ports;
    std::string Image;
    bool All = false, Trace = false, Quiet = false, Json = false;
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

// Without --port: LUMETRA_PORT, else the one likely port; several or none is for the user to
// sort out, and `errors` says so.
std::optional<std::string> ChoosePort(std::vector<std::string>& errors) {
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

// The ports to flash: those named, every USB serial port and emulator pipe with --all, else
// the one ChoosePort finds. Nothing, with `errors` saying why, when that is no choice.
std::vector<std::string> ChoosePorts(const FlashOptions& options,
                                     std::vector<std::string>& errors) {
    if (options.All) {
        std::vector<std::string> ports = CalculatorPorts(DescribePorts(TIOObject::GetPortList()));
        if (ports.empty()) {
            errors.push_back(
                "error: no USB serial port or emulator pipe found: connect the calculators or "
                "start the emulators");
        }
        return ports;
    }
    if (!options.Ports.empty()) {
        // Two downloads cannot share a port.
        for (auto port = options.Ports.begin(); port != options.Ports.end(); ++port) {
            if (std::find(options.Ports.begin(), port, *port) != port) {
                errors.push_back("error: --port " + *port + " is named twice");
                return {};
            }
        }
        return options.Ports;
    }
    if (auto port = ChoosePort(errors)) {
        return {*port};
    }
    return {};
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
            Conclude(observer, Judge(stopped, facts), options.Json, options.Quiet, stopped);
            std::fflush(nullptr);
            std::_Exit(InterruptedStatus(interrupts));
        }
    }
    download.join();
    return result;
}

int Flash(const FlashOptions& options) {
    std::vector<std::string> errors;
    const std::vector<std::string> ports = ChoosePorts(options, errors);
    if (ports.size() > 1) {
        if (options.Trace) {
            std::fprintf(stderr,
                         "error: --trace shows the bytes of one port: name one port with "
                         "--port\n");
            return Usage;
        }
        return FlashSeveral(ports, options.Image, options.Json, options.Quiet);
    }
    auto progress = TerminalObserver::Progress::None;
    if (options.Json) {
        progress = TerminalObserver::Progress::Json;
    } else if (!options.Quiet) {
        progress = ErrorsGoToTerminal() && !options.Trace ? TerminalObserver::Progress::Bar
                                                          : TerminalObserver::Progress::Lines;
    }
    const std::optional<std::string> port =
        ports.empty() ? std::nullopt : std::optional<std::string>(ports.front());
    TerminalObserver observer(progress, port.value_or(""));
    if (!port) {
        for (const std::string& line : errors) {
            observer.Say(line);
        }
        if (options.Json) {
            std::printf("%s\n", JsonEnd(observer, "usage", Usage, std::nullopt).c_str());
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
    Conclude(observer, verdict, options.Json, options.Quiet, result);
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
    auto* portOption = flash->add_option(
        "--port", options.Ports,
        "Serial port (ttyUSB0, /dev/ttyUSB0) or emulator pipe (QZ01); repeat it to flash several "
        "calculators at once; default: $LUMETRA_PORT, else the one USB serial port or emulator "
        "pipe");
    flash->add_flag("--all", options.All, "Flash every USB serial port and emulator pipe at once")
        ->excludes(portOption);
    flash->add_flag("--trace", options.Trace,
                    "Show every byte sent and received on standard error");
    flash->add_flag("--quiet", options.Quiet,
                    "No steps, no progress and no final line; errors only");
    flash->add_flag("--json", options.Json,
                    "One JSON object per line on standard output: each step, each page, then the "
                    "outcome with the exit status; errors stay text on standard error");
    flash->add_option("IMAGE", options.Image, "The image file (130817 to 131072 bytes)")
        ->required();

    WatchOptions watchOptions;
    auto* watch = app.add_subcommand(
        "watch",
        "Flash IMAGE into each calculator as its port appears, until Ctrl-C; a port that goes "
        "and comes back is flashed again");
    watch->add_flag("--include-present", watchOptions.IncludePresent,
                    "Flash the ports there at the start too");
    watch->footer(WatchStatusHelp);
    watch
        ->add_option("--log", watchOptions.Log,
                     "Add a JSON line to FILE for each finished calculator")
        ->option_text("FILE");
    watch->add_flag("--quiet", watchOptions.Quiet, "No steps, no progress; errors only");
    watch->add_flag("--json", watchOptions.Json,
                    "One JSON object per line on standard output, each with its port");
    watch->add_option("IMAGE", watchOptions.Image, "The image file (130817 to 131072 bytes)")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? Success : Usage;
    }
    if (*ports)
        return ListPorts(portsJson);
    if (*watch)
        return Watch(watchOptions);
    return Flash(options);
}
