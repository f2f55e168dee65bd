#include "cli/output/download_log.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lumetra/version.h"
#include "utils/errno_text.h"
#include "utils/json_text.h"
#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

std::unique_ptr<DownloadLog> DownloadLog::Open(const std::string& path) {
    const int file = OpenLogFile(path);
    if (file < 0) {
        const int error = errno;
        std::error_code ec;
        if (std::filesystem::is_symlink(path, ec)) {
            // The log is never written through a link: one to another user's file would let
            // the station append to it.
            std::fprintf(stderr, "%s\n",
                         Tr("error: {path} is a symbolic link: name the file itself",
                            {{"path", TerminalText(path)}})
                             .c_str());
        } else {
            std::fprintf(stderr, "%s\n",
                         Tr("error: cannot open {path}: {reason}",
                            {{"path", TerminalText(path)}, {"reason", ErrnoText(error)}})
                             .c_str());
        }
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
        std::fprintf(stderr, "%s\n",
                     Tr("error: cannot write to {path}: {reason}; the downloads go on without it",
                        {{"path", TerminalText(path_)}, {"reason", ErrnoText(error)}})
                         .c_str());
        std::fflush(stderr);
    }
}

}  // namespace lumetra
