#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "link/com_ports.h"

namespace fs = std::filesystem;

namespace lumetra {

namespace {

std::string FirstLineOf(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A tty with no device link is virtual (console, pty, vt). The 8250 driver registers every
// possible legacy port; only those whose UART type is known (type != 0) are real.
bool IsRealSerialPort(const fs::path& entry) {
    std::error_code ec;
    if (!fs::exists(entry / "device", ec)) {
        return false;
    }
    const fs::path driver = fs::read_symlink(entry / "device" / "driver", ec);
    if (!ec && driver.filename() == "serial8250") {
        return FirstLineOf(entry / "type") != "0" && !FirstLineOf(entry / "type").empty();
    }
    return true;
}

}  // namespace

void GetComPortListFrom(TStringList& list, bool sort, const std::string& sysClassTty,
                        const std::string& devDir) {
    std::error_code ec;
    TStringList found;
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code nodeError;
        if (IsRealSerialPort(it->path()) && fs::exists(fs::path(devDir) / name, nodeError)) {
            found.push_back(name);
        }
    }
    // Directory order is arbitrary; the order of appending only matters without sort.
    std::sort(found.begin(), found.end());
    list.insert(list.end(), found.begin(), found.end());
    if (sort) {
        std::stable_sort(list.begin(), list.end(), LessIgnoringCase);
    }
}

void GetComPortList(TStringList& list, bool sort) {
    GetComPortListFrom(list, sort, "/sys/class/tty", "/dev");
}

}  // namespace lumetra
