#include "cli/commands/record_options.h"

#include <CLI/CLI.hpp>

#include "cli/output/image_once.h"
#include "utils/translate.h"

namespace lumetra {

void AddRecordOptions(CLI::App& command, std::string& expectSha256, std::string& log) {
    command
        .add_option("--expect-sha256", expectSha256,
                    Tr("Refuse the image (exit 2) unless its SHA-256 is HEX, before any port is "
                       "touched"))
        ->option_text("HEX")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return IsSha256Hex(text)
                           ? std::string()
                           : Tr("'{text}' is not a SHA-256 (64 hex digits)", {{"text", text}});
            },
            "", "sha256"));
    command
        .add_option("--log", log,
                    Tr("Add a JSON line to FILE for each finished calculator (version, system, "
                       "port, identity, outcome, SHA-256)"))
        ->option_text(TrIn("placeholder", "FILE"));
}

}  // namespace lumetra
