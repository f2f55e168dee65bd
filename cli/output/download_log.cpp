/*
 * Keeps the log of finished downloads, one appended line each, by putting the version, system,
 * port and identity in front of the fields of an existing end object.
 */
#include "cli/output/download_log.h"

#include <cerrno>

#include "cli/output/json_text.h"
#include "lumetra/version.h"
#include "utils/errno_text.h"

namespace lumetra {

LogFile OpenLog(const std::string& path, bool& opened) {
    opened = true;
    if (path.empty()) {
        // A unique_ptr does not call its deleter on null, so fclose never sees this pointer.
        return {nullptr, std::fclose};
    }
    LogFile log(std::fopen(path.c_str(), "a"), std::fclose);
    if (!log) {
        std::fprintf(stderr, "error: cannot open %s: %s\n", path.c_str(), ErrnoText(errno).c_str());
        opened = false;
    }
    return log;
}

void AppendLog(std::FILE* log, const std::string& endJson, const std::string& port,
               const std::string& identity) {
    const std::string portField = "\"port\":" + JsonQuote(port) + ",";
    // Without its opening brace the end object continues the new one, and its closing brace ends
    // the record. `endJson` must hold at least that brace, or substr throws.
    std::string rest = endJson.substr(1);
    // An end object from a fleet opens with the same port field, which would otherwise stand in
    // the record twice.
    if (rest.starts_with(portField)) {
        rest.erase(0, portField.size());
    }
    const std::string record = "{\"version\":" + JsonQuote(kVersion) +
                               ",\"system\":" + JsonQuote(SystemName()) + "," + portField +
                               "\"identity\":" + (identity.empty() ? "null" : JsonQuote(identity)) +
                               "," + rest;
    std::fprintf(log, "%s\n", record.c_str());
    std::fflush(log);
}

}  // namespace lumetra
