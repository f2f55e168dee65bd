// lumetra-cli: the download of the window, from a terminal or a script.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "cli/port_hint.h"
#include "cli/terminal_observer.h"
#include "cli/trace_printer.h"
#include "link/io_object.h"
#include "protocol/download.h"
#include "utils/utils.h"

using namespace lumetra;

namespace {

enum ExitStatus {
    Success = 0,
    Usage = 1,
    ImageProblem = 2,
    PortProblem = 3,
    MonitorProblem = 4,
    UploadProblem = 5,
    StreamProblem = 6,
    InternalProblem = 70,
};

const char* const ExitStatusHelp = R"(Exit status:
  0  the image was sent
  1  usage: bad arguments, or no single port to choose
  2  the image is missing, unreadable, or not 130817 to 131072 bytes
  3  the port could not be opened (the second line says why)
  4  the boot monitor did not answer, or the register read failed
  5  the loader upload failed
  6  the page stream failed
 70  lumetra-cli itself failed unexpectedly (the message says how))";

int ListPorts() {
    for (const auto& port : TIOObject::GetPortList()) std::printf("%s\n", port.c_str());
    return Success;
}

// Without --port, the one port there is; several or none is for the user to sort out.
bool ChoosePort(std::string& port) {
    if (!port.empty()) return true;
    const TStringList ports = TIOObject::GetPortList();
    if (ports.size() == 1) {
        port = ports.front();
        return true;
    }
    if (ports.empty()) {
        std::fprintf(stderr,
                     "error: no port found: connect the calculator or start the emulator, or "
                     "name the port with --port\n");
    } else {
        std::string names;
        for (const auto& p : ports) names += (names.empty() ? "" : ", ") + p;
        std::fprintf(stderr, "error: %zu ports found (%s): choose one with --port\n",
                     ports.size(), names.c_str());
    }
    return false;
}

int Flash(std::string port, const std::string& image, bool trace, bool quiet) {
    if (!ChoosePort(port)) return Usage;
    auto progress = TerminalObserver::Progress::None;
    if (!quiet) {
        progress = (::isatty(STDERR_FILENO) && !trace) ? TerminalObserver::Progress::Bar
                                                        : TerminalObserver::Progress::Lines;
    }
    TerminalObserver observer(progress);
    if (trace) StartTrace(stderr);

    DownloadOutcome outcome;
    std::unique_ptr<TIOObject> io;
    try {
        outcome = DownloadImage({port, image}, observer, io).Outcome;
    } catch (const std::exception& e) {
        FlushTrace();
        observer.FinishProgress();
        std::fprintf(stderr, "error: %s\n", e.what());
        // Only the image's own read is the image's fault; anything else is ours.
        return dynamic_cast<const ImageReadError*>(&e) != nullptr ? ImageProblem
                                                                  : InternalProblem;
    }
    FlushTrace();
    observer.FinishProgress();

    switch (outcome) {
        case DownloadOutcome::Done:
        case DownloadOutcome::StreamFailed:
            if (!quiet) std::printf("%s\n", observer.Status().c_str());
            return outcome == DownloadOutcome::Done ? Success : StreamProblem;
        case DownloadOutcome::FileMissing:
        case DownloadOutcome::ImageSize:
            return ImageProblem;
        case DownloadOutcome::PortUnavailable:
            std::fprintf(stderr, "%s\n", PortOpenHint(port, LastOpenError()).c_str());
            return PortProblem;
        case DownloadOutcome::MonitorSilent:
            return MonitorProblem;
        case DownloadOutcome::PrepareFailed:
            return MonitorProblem;
        case DownloadOutcome::UploadFailed:
            return UploadProblem;
        case DownloadOutcome::Interrupted:
            return InternalProblem;
    }
    return Usage;
}

}  // namespace

int main(int argc, char** argv) {
    InitCrcTable();
    InitPerfFrequency();

    CLI::App app{"Writes an operating system image into a calculator's flash, over a serial port "
                 "or an emulator's pipe."};
    app.footer(ExitStatusHelp);
    app.require_subcommand(1);

    auto* ports = app.add_subcommand("ports", "List the serial ports and emulator pipes");

    std::string port, image;
    bool trace = false, quiet = false;
    auto* flash = app.add_subcommand("flash", "Send IMAGE to the calculator");
    flash->add_option("--port", port, "Serial port (ttyUSB0, /dev/ttyUSB0) or emulator pipe "
                                      "(QZ01); default: the only port listed");
    flash->add_flag("--trace", trace, "Show every byte sent and received on standard error");
    flash->add_flag("--quiet", quiet, "No progress and no final line; errors only");
    flash->add_option("IMAGE", image, "The image file (130817 to 131072 bytes)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? Success : Usage;
    }
    if (*ports) return ListPorts();
    return Flash(port, image, trace, quiet);
}
