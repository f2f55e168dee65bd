#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "cli/output/saved_file.h"
#include "diagnosis/diagnosis.h"
#include "utils/errno_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw SavedFileError(SaidInBoth([&] {
        return Tr("cannot write {path}: {reason}", {{"path", path}, {"reason", ErrnoText(error)}});
    }));
}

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

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Flushes the folder's entries (the new name) to the disk: 0, or the reason it failed. A file
// system that cannot flush a folder (EINVAL) keeps its names as it keeps them.
int SyncFolder(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return errno;
    }
    int error = ::fsync(folder) == 0 || errno == EINVAL ? 0 : errno;
    if (::close(folder) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    return error;
}

}  // namespace

void SavedFile::Make(std::size_t size) {
    // A limit on the size of files (ulimit -f) is a file that cannot be written, not the end
    // of the process.
    ::signal(SIGXFSZ, SIG_IGN);
    static std::atomic<unsigned> made = 0;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary_ =
            path_ + "." + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".part";
        // Made with the permissions any file of this user gets (the umask applies).
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            temporary_.clear();
            Fail(path_, error);
        }
    }
    handle_ = fd;
    List(temporary_);
    if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
        error != 0 && error != EINVAL && error != EOPNOTSUPP) {
        Discard();
        throw SavedFileError(SaidInBoth([&] {
            return Tr("cannot write {path}: no room for {bytes} bytes ({reason})",
                      {{"path", path_}, {"bytes", Number(size)}, {"reason", ErrnoText(error)}});
        }));
    }
}

void SavedFile::Keep(const std::string& bytes) {
    const auto failWith = [&](int error) {
        Discard();
        Fail(path_, error);
    };
    const int fd = static_cast<int>(handle_);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno != EINTR) {
            failWith(errno);
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0) {
        failWith(errno);
    }
    handle_ = -1;
    // A close that fails may have lost what the disk was still to take.
    if (::close(fd) != 0 && errno != EINTR) {
        failWith(errno);
    }
    if (const int error = replace_ ? Replace(temporary_, path_) : PlaceAnew(temporary_, path_);
        error != 0) {
        failWith(error);
    }
    Unlist(temporary_);
    temporary_.clear();
    // The new name itself must last, or the file is not there after a crash.
    if (const int error = SyncFolder(path_); error != 0) {
        ::unlink(path_.c_str());
        Fail(path_, error);
    }
}

void SavedFile::Discard() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!temporary_.empty()) {
        Unlist(temporary_);
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void SavedFile::Remove(const std::string& temporary) {
    ::unlink(temporary.c_str());
}

}  // namespace lumetra
