#include "cli/output/download_log.h"

#include <cerrno>
#include <cstdio>

#include "cli/output/json_text.h"
#include "lumetra/version.h"
#include "utils/errno_text.h"

namespace lumetra {

std::unique_ptr<DownloadLog> DownloadLog::Open(const std::string& path) {
    const int file = OpenLogFile(path);
    if (file < 0) {
        std::fprintf(stderr, "error: cannot open %s: %s\n", path.c_str(), ErrnoText(errno).c_str());
        return nullptr;
    }
    CloseLogFile(file);
    return std::unique_ptr<DownloadLog>(new DownloadLog(path));
}

void DownloadLog::Append(const nlohmann::ordered_json& end, const std::string& port,
                         const std::string& identity) {
    const auto nullIfEmpty = [](const std::string& text) {
        return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
    };
    nlohmann::ordered_json record = {{"version", kVersion},
                                     {"system", SystemName()},
                                     {"port", nullIfEmpty(port)},
                                     {"identity", nullIfEmpty(identity)}};
    if (end.is_object()) {
        for (const auto& [key, value] : end.items()) {
            if (key != "port") {
                record[key] = value;
            }
        }
    }
    const int file = OpenLogFile(path_);
    const bool written = file >= 0 && WriteLogLine(file, JsonLine(record) + "\n");
    const int error = errno;
    if (file >= 0) {
        CloseLogFile(file);
    }
    if (!written && !failed_) {
        failed_ = true;
        std::fprintf(stderr, "error: cannot write to %s: %s; the downloads go on without it\n",
                     path_.c_str(), ErrnoText(error).c_str());
        std::fflush(stderr);
    }
}

}  // namespace lumetra
