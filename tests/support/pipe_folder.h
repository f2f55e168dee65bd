// A private pipe folder for a test: while it lives, XDG_RUNTIME_DIR names a fresh temporary
// folder that holds "lumetra-pipe" (mode 0700, as an emulator makes it), so that pipe names
// resolve there and nowhere else. The folder takes the test's other files too, and goes with
// everything in it.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumetra::test {

class PipeFolder {
  public:
    // Throws std::runtime_error when the folder cannot be made.
    PipeFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumetra-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(errno));
        }
        root_ = pattern;
        pipes_ = root_ / "lumetra-pipe";
        if (::mkdir(pipes_.c_str(), 0700) != 0) {
            const int error = errno;
            std::filesystem::remove_all(root_);
            throw std::runtime_error("cannot make " + pipes_.string() + ": " +
                                     std::strerror(error));
        }
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            saved_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    PipeFolder(const PipeFolder&) = delete;
    PipeFolder& operator=(const PipeFolder&) = delete;
    ~PipeFolder() {
        if (saved_) {
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The folder XDG_RUNTIME_DIR names.
    const std::filesystem::path& Root() const { return root_; }
    // Its "lumetra-pipe", where the emulators' pipes go.
    const std::filesystem::path& Pipes() const { return pipes_; }
    std::filesystem::path PipePath(const std::string& name) const { return pipes_ / name; }

  private:
    std::filesystem::path root_;
    std::filesystem::path pipes_;
    std::optional<std::string> saved_;
};

}  // namespace lumetra::test
