#include "cli/commands/retry_command.h"

namespace lumetra {

std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports) {
    std::vector<std::string> words = {program, "flash"};
    if (!options.ExpectSha256.empty()) {
        words.insert(words.end(), {"--expect-sha256", options.ExpectSha256});
    }
    if (!options.Log.empty()) {
        words.insert(words.end(), {"--log", options.Log});
    }
    for (const std::string& port : ports) {
        words.insert(words.end(), {"--port", port});
    }
    // An image whose name begins with a dash is not an option.
    if (options.Image.starts_with("-")) {
        words.push_back("--");
    }
    words.push_back(options.Image);
    return ShellCommands(words);
}

}  // namespace lumetra
