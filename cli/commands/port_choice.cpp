#include "cli/commands/port_choice.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>

#include "cli/ports/port_catalog.h"
#include "link/io_object.h"

namespace lumetra {

namespace {

// Without --port: LUMETRA_PORT, else the one likely port; several or none is for the user to
// sort out, and `errors` says so.
PortChoice ChooseDefault() {
    if (const char* port = std::getenv("LUMETRA_PORT"); port != nullptr && *port != '\0') {
        return {{port}, {}};
    }
    const std::vector<PortEntry> entries = DescribePorts(TIOObject::GetPortList());
    if (auto port = ChooseDefaultPort(entries)) {
        return {{*port}, {}};
    }
    if (entries.empty()) {
        return {{},
                {"error: no port found: connect the calculator or start the emulator, "
                 "or name the port with --port"}};
    }
    PortChoice none{{},
                    {"error: " + std::to_string(entries.size()) +
                     " ports found: choose one with --port (or set LUMETRA_PORT)"}};
    for (const PortEntry& entry : entries) {
        none.Errors.push_back("  " + entry.Name + "  " + Describe(entry));
    }
    return none;
}

}  // namespace

void PortOptions::Add(CLI::App& command, PortNeed need) {
    need_ = need;
    if (need == PortNeed::One) {
        command
            .add_option("--port", named_,
                        "Serial port (ttyUSB0, /dev/ttyUSB0) or emulator pipe (QZ01); default: "
                        "$LUMETRA_PORT, else the one USB serial port or emulator pipe")
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    } else if (need == PortNeed::OneOrMore) {
        auto* port = command.add_option(
            "--port", named_,
            "Serial port (ttyUSB0, /dev/ttyUSB0) or emulator pipe (QZ01); repeat it to flash "
            "several calculators at once; default: $LUMETRA_PORT, else the one USB serial port "
            "or emulator pipe");
        command.add_flag("--all", all_, "Flash every USB serial port and emulator pipe at once")
            ->excludes(port);
    }
}

PortChoice PortOptions::Choose() const {
    if (need_ == PortNeed::None || need_ == PortNeed::Watched) {
        return {};
    }
    if (all_) {
        std::vector<std::string> ports = CalculatorPorts(DescribePorts(TIOObject::GetPortList()));
        if (ports.empty()) {
            return {{},
                    {"error: no USB serial port or emulator pipe found: connect the calculators "
                     "or start the emulators"}};
        }
        return {ports, {}};
    }
    if (!named_.empty()) {
        // Two downloads cannot share a port.
        for (auto port = named_.begin(); port != named_.end(); ++port) {
            if (std::find(named_.begin(), port, *port) != port) {
                return {{}, {"error: --port " + *port + " is named twice"}};
            }
        }
        return {named_, {}};
    }
    return ChooseDefault();
}

}  // namespace lumetra
