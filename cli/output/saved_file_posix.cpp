#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // link() refuses a target that exists: a file made meanwhile is never replaced unasked.
    const int placed = replace ? ::rename(temporary.c_str(), path.c_str())
                               : ::link(temporary.c_str(), path.c_str());
    if (placed != 0) {
        failWith(errno);
    }
    if (!replace) {
        ::unlink(temporary.c_str());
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
