// The log a person attaches to a support request or keeps as a classroom's record: one JSON
// line per finished calculator, appended to the file of --log by `flash` and `watch`.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace lumetra {

class DownloadLog {
  public:
    // The log of `path` once it can be appended to, made with mode 0640 (less the umask) when
    // it does not exist; a symbolic link is not followed. Nothing, said on standard error with
    // why, when it cannot be opened. Each line opens the file anew, so that a log that
    // logrotate renamed loses no line: the next one starts the new file.
    static std::unique_ptr<DownloadLog> Open(const std::string& path);
    DownloadLog(const DownloadLog&) = delete;
    DownloadLog& operator=(const DownloadLog&) = delete;

    // One finished calculator's line: lumetra-cli's version, the system, the port (null when
    // none was taken yet) and its identity (null for a port without one) first, then the fields
    // of its end object (JsonEnd). A line that cannot be written is said on standard error the
    // first time only; the downloads go on.
    void Append(const nlohmann::ordered_json& end, const std::string& port,
                const std::string& identity);

  private:
    explicit DownloadLog(std::string path) : path_(std::move(path)) {}
    const std::string path_;
    bool failed_ = false;
};

// The system lumetra-cli runs on, as a support request needs it: "Linux 6.1.0-18-amd64 x86_64".
std::string SystemName();

// This platform's file calls for the log. OpenLogFile: a descriptor, or -1 with errno set.
// WriteLogLine: false with errno set unless the whole line was written.
int OpenLogFile(const std::string& path);
bool WriteLogLine(int file, const std::string& line);
void CloseLogFile(int file);

}  // namespace lumetra
