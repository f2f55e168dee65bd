#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "cli/output/saved_file.h"
#include "utils/errno_text.h"

namespace lumetra {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw std::runtime_error("cannot write " + path + ": " + ErrnoText(error));
}

// A descriptor that is closed however the save ends.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

int Replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Renames `from` to `to` unless `to` exists: a file made meanwhile is never replaced unasked.
// File systems without an exclusive rename (older kernels' FAT) may still make hard links;
// one that has neither (a FAT stick on an old kernel) is checked just before the rename.
int PlaceAnew(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP) {
        return errno;
    }
    if (::access(to.c_str(), F_OK) == 0) {
        return EEXIST;
    }
    return Replace(from, to);
}

}  // namespace

void SaveWhole(const std::string& path, const std::string& bytes, bool replace) {
    std::string temporary = path + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0) {
        Fail(path, errno);
    }
    const auto failWith = [&](int error) {
        ::unlink(temporary.c_str());
        Fail(path, error);
    };
    // The new file has the permissions a file made by this user gets, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.Get(), 0666 & ~mask) != 0) {
        failWith(errno);
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) {
            failWith(errno);
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (::fsync(file.Get()) != 0) {
        failWith(errno);
    }
    if (const int error = replace ? Replace(temporary, path) : PlaceAnew(temporary, path);
        error != 0) {
        failWith(error);
    }
    // Makes the new name itself last.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const Descriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) {
        ::fsync(directory.Get());
    }
}

}  // namespace lumetra
