#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/output/download_log.h"

namespace lumetra {

int OpenLogFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
}

bool WriteLogLine(int file, const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(file, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void CloseLogFile(int file) {
    ::close(file);
}

}  // namespace lumetra
