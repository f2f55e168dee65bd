#include "cli/commands/retry_command.h"

#include <filesystem>

#include "utils/path_text.h"

namespace lumetra {

namespace {

// A file named on the command line, as a whole path: the retry command works from any folder.
std::string WholePath(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(PathFromUtf8(name), ec);
    return ec ? name : Utf8FromPath(whole);
}

}  // namespace

std::vector<ShellLine> RetryCommand(const std::string& program, const FlashOptions& options,
                                    const std::vector<std::string>& ports) {
    std::vector<std::string> words = {program, "flash"};
    if (!options.ExpectSha256.empty()) {
        words.insert(words.end(), {"--expect-sha256", options.ExpectSha256});
    }
    if (!options.Log.empty()) {
        words.insert(words.end(), {"--log", WholePath(options.Log)});
    }
    for (const std::string& port : ports) {
        words.insert(words.end(), {"--port", port});
    }
    // An image whose name begins with a dash is not an option.
    const std::string image = WholePath(options.Image);
    if (image.starts_with("-")) {
        words.push_back("--");
    }
    words.push_back(image);
    return ShellCommands(words);
}

}  // namespace lumetra
