// The options `flash` and `watch` share for a classroom's record: --expect-sha256 and --log.
#pragma once

#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace lumetra {

void AddRecordOptions(CLI::App& command, std::string& expectSha256, std::string& log);

}  // namespace lumetra
