#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "cli/output/download_log.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

int OpenLogFile(const std::string& path) {
    return ::_wopen(Utf16(path).c_str(),
                    _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

bool WriteLogLine(int file, const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        const std::size_t chunk = std::min<std::size_t>(line.size() - written, INT_MAX);
        const int n = ::_write(file, line.data() + written, static_cast<unsigned>(chunk));
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void CloseLogFile(int file) {
    ::_close(file);
}

}  // namespace lumetra
