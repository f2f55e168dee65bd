/*
 * Reads and replaces whole files through POSIX descriptors owned by UniqueFd. Writing fills a
 * temporary file and then renames it over the target, so the old contents stay in place until the
 * new ones are written in full. Failures of the system calls that do this work are thrown through
 * fail.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/file_io.h"
#include "sim/unique_fd.h"

namespace lumetra::sim {

namespace {

// Takes the error number as an argument because cleanup calls may change errno before the throw.
[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        fail("cannot open", path, errno);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("cannot read", path, errno);
        }
        if (n == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = path;
    // Appending to the whole path keeps the temporary file in the target's directory, as rename
    // cannot cross file systems; the process ID keeps processes writing the same path apart.
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) {
            fail("cannot write", temporary, errno);
        }
        std::size_t done = 0;
        // write may take only part of what is left, so done moves by n. An empty span skips the
        // loop and leaves an empty file.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                const int error = errno;
                ::unlink(temporary.c_str());
                fail("cannot write", temporary, error);
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail("cannot write", path, error);
    }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view text) {
    write_file_atomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace lumetra::sim
