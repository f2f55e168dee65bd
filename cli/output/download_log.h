// The log a person attaches to a support request or keeps as a classroom's record: one JSON
// line per finished calculator, appended to the file of --log by `flash` and `watch`.
#pragma once

#include <string>
#include <utility>

namespace lumetra {

// The file of --log, empty: no log. Each line opens the file anew to append to it, so that a
// log that logrotate renamed loses no line: the next one starts the new file.
class LogFile {
  public:
    explicit LogFile(std::string path = {}) : Path_(std::move(path)) {}
    explicit operator bool() const { return !Path_.empty(); }
    const std::string& Path() const { return Path_; }

  private:
    std::string Path_;
};

// The log of `path` (empty: none), once it can be appended to (made empty if it was not there).
// Says on standard error why it cannot be and gives no log then; `opened` is false only in that
// case.
LogFile OpenLog(const std::string& path, bool& opened);

// The end object `endJson` ({...}, as JsonEnd makes it, with or without the port) with
// lumetra-cli's version, the system, the port and its identity (null for a port without one)
// first; appended to `log` as one line in one write.
void AppendLog(const LogFile& log, const std::string& endJson, const std::string& port,
               const std::string& identity);

// Appends `text` to the file `path` in one write, making the file if it is not there (on POSIX
// never through a symbolic link, which could point a station's log at any file). 0 when done,
// else the error number.
int AppendToFile(const std::string& path, const std::string& text);

// The system lumetra-cli runs on, as a support request needs it: "Linux 6.1.0-18-amd64 x86_64".
std::string SystemName();

}  // namespace lumetra
