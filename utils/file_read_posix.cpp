#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "utils/errno_text.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

std::string FullPath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw std::runtime_error(std::string(what) + " \"" + FullPath(path) + "\". " +
                             ErrnoText(error));
}

struct FileDescriptor {
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

}  // namespace

std::string ReadFileUpTo(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        Fail("Cannot open file", path, errno);
    }
    FileDescriptor guard{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        Fail("Cannot read file", path, errno);
    }
    std::string result;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    result.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
    // One read may return less than asked (a pipe, a network file system): read to the end.
    char chunk[64 * 1024];
    while (result.size() < limit) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - result.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("Cannot read file", path, errno);
        }
        if (n == 0) {
            break;
        }
        result.append(chunk, static_cast<std::size_t>(n));
    }
    return result;
}

std::string ReadFileToString(const std::string& path) {
    return ReadFileUpTo(path, std::string::npos);
}

}  // namespace lumetra
