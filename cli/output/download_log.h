// The log a person attaches to a support request or keeps as a classroom's record: one JSON
// line per finished calculator, appended to the file of --log by `flash` and `watch`.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace lumetra {

using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens `path` to append to; empty `path`: no log. Says on standard error why it cannot be
// opened and gives nothing then; `opened` is false only in that case.
LogFile OpenLog(const std::string& path, bool& opened);

// The end object `endJson` ({...}, as JsonEnd makes it, with or without the port) with
// lumetra-cli's version, the system, the port and its identity (null for a port without one)
// first; appended as one line and flushed.
void AppendLog(std::FILE* log, const std::string& endJson, const std::string& port,
               const std::string& identity);

// The system lumetra-cli runs on, as a support request needs it: "Linux 6.1.0-18-amd64 x86_64".
std::string SystemName();

}  // namespace lumetra
