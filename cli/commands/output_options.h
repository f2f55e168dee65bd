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

// --words, for a command that reads the flash: the boot monitor's read-word alone, without our
// reading program.
void AddWordsFlag(CLI::App& command, bool& words);

}  // namespace lumetra
