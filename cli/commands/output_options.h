// How a command that works on a port shows itself: --trace, --quiet and --json.
#pragma once

namespace CLI {
class App;
}  // namespace CLI

namespace lumetra {

struct OutputOptions {
    bool Trace = false, Quiet = false, Json = false;
};

void AddOutputOptions(CLI::App& command, OutputOptions& options);

}  // namespace lumetra
