#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/output/download_log.h"

namespace lumetra {

int AppendToFile(const std::string& path, const std::string& text) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
        if (written < 0 && errno != EINTR) {
            error = errno;
            break;
        }
        at += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    return error;
}

}  // namespace lumetra
