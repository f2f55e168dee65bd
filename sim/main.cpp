// lumetra-sim: a calculator on the far end of a link. It answers as the boot monitor does,
// receives the flash loader by XModem-CRC and runs it on an emulated ARM core, so that a host
// can download an image without a device.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "lumetra/version.h"
#include "sim/faults.h"
#include "sim/options.h"
#include "sim/simulator.h"
#include "sim/simulator_set.h"

namespace {

// Shared by a rejected command line and by an exception while running, so a script can tell both
// from status 1, a run with deviations.
constexpr int kSetupFailed = 2;

}  // namespace

int main(int argc, char** argv) {
    using lumetra::sim::Options;
    Options options;
    CLI::App app{
        "A simulated calculator for trying downloads without one: boot monitor, XModem-CRC "
        "receiver and the uploaded flash loader on an emulated ARM core. Prints PORT <name> "
        "first (one per simulator with --count). Exit status: 0 when the host kept to the "
        "protocol, 1 when the report lists "
        "deviations, 2 when the simulator could not run."};
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", std::string("lumetra-sim ") + lumetra::kVersion);

    auto* transport = app.add_option_group("port", "where the host reaches the simulator");
    auto* pty = transport->add_flag("--pty", options.pty, "serve a pseudo-terminal");
    transport
        ->add_option("--pipe", options.pipe, "serve the emulator pipe NAME in the pipe directory")
        ->option_text("NAME");
    transport->require_option(1);
    app.add_option("--link", options.link, "with --pty: also make PATH a symlink to it")
        ->option_text("PATH")
        ->needs(pty);
    app.add_option("--flash-in", options.flash_in,
                   "the flash's contents at start (at most 128 KiB; the rest reads 0xFF)")
        ->option_text("FILE");
    app.add_option("--flash-out", options.flash_out,
                   "write the 128 KiB flash here when the device resets or its program stops, "
                   "and at exit")
        ->option_text("FILE");
    app.add_option("--report", options.report,
                   "write the JSON report here, at the same moments as the flash")
        ->option_text("FILE");
    app.add_option("--baud", options.baud,
                   "pace every byte each way at N/10 bytes per second (0: unpaced)")
        ->option_text("N");
    app.add_option("--program-ms", options.program_ms, "flash programming time per command")
        ->option_text("MS");
    app.add_option("--latency-ms", options.latency_ms,
                   "delay before each reply byte reaches the host")
        ->option_text("MS");
    app.add_option("--fault", options.faults,
                   "misbehave, repeatable: silent, monitor-silent=K, noise, short-word, "
                   "reads-stop-after=N, read-late-after=N, no-c, "
                   "nak-block=B[:N], final-nak, corrupt-page=P[:N], hangup-after-page=P, "
                   "stall-after-page=P, killed-after-page=P, program-never-starts, "
                   "corrupt-read-page=P[:N], read-hangup-after-page=P; N:FAULT for simulator N "
                   "of --count alone")
        ->option_text("FAULT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--once", options.once,
                 "exit once the host hangs up (a reset device keeps the line, back in its boot "
                 "monitor, until then)");
    app.add_option("--count", options.count,
                   "N simulators, each on a port of its own; {n} in --pipe, --link, --flash-out "
                   "and --report becomes each one's number")
        ->option_text("N")
        ->check(CLI::Range(1u, 64u));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : kSetupFailed;
    }

    try {
        if (options.count > 1) {
            return lumetra::sim::run_simulators(options);
        }
        const Options own = lumetra::sim::options_for(options, 1);
        return lumetra::sim::run_simulator(own, lumetra::sim::parse_faults(own.faults),
                                           [](const std::string& port) {
                                               std::printf("PORT %s\n", port.c_str());
                                               std::fflush(stdout);
                                           });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumetra-sim: %s\n", error.what());
        return kSetupFailed;
    }
}
