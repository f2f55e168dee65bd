#include "cli/output/download_log.h"

#include <cstdio>

#include "cli/output/json_text.h"
#include "lumetra/version.h"
#include "utils/errno_text.h"

namespace lumetra {

LogFile OpenLog(const std::string& path, bool& opened) {
    opened = true;
    if (path.empty()) {
        return LogFile();
    }
    if (const int error = AppendToFile(path, ""); error != 0) {
        std::fprintf(stderr, "error: cannot open %s: %s\n", path.c_str(), ErrnoText(error).c_str());
        opened = false;
        return LogFile();
    }
    return LogFile(path);
}

void AppendLog(const LogFile& log, const std::string& endJson, const std::string& port,
               const std::string& identity) {
    const std::string portField = "\"port\":" + JsonQuote(port) + ",";
    std::string rest = endJson.substr(1);
    if (rest.starts_with(portField)) {
        rest.erase(0, portField.size());
    }
    const std::string record = "{\"version\":" + JsonQuote(kVersion) +
                               ",\"system\":" + JsonQuote(SystemName()) + "," + portField +
                               "\"identity\":" + (identity.empty() ? "null" : JsonQuote(identity)) +
                               "," + rest;
    AppendToFile(log.Path(), record + "\n");
}

}  // namespace lumetra
