// The user the end-to-end tests run our programs as, as people run them: not root, a member of
// dialout. Root's tests take lumetra-test (scripts/setup test adds it) for lumetra-cli and an
// emulator, and set up as root what udev would; anyone else's tests are that kind of user
// already and run everything as themselves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pipe_folder.h"

namespace lumetra::test {

class TestUser {
  public:
    // Throws std::runtime_error, saying what adds it, when root has no lumetra-test.
    TestUser();

    // A command line that runs `argv` as the user.
    std::vector<std::string> Command(std::vector<std::string> argv) const;
    // lumetra-sim's command line: a pseudo-terminal of its is a device, which root serves as
    // the hardware behind a serial port; an emulator pipe is served by the user's own emulator.
    std::vector<std::string> Simulator(std::vector<std::string> argv) const;
    // A port from the simulator's PORT line, made what people meet: a pseudo-terminal as udev
    // leaves a serial port (root's, group dialout, read and write for both).
    void Offered(const std::string& port) const;

    // The file or folder becomes the user's.
    void Give(const std::filesystem::path& path) const;
    // The test's folder and its pipe folder become the user's, as the user's own runtime folder.
    void Give(const PipeFolder& folder) const;

    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }

  private:
    bool switched_ = false;  // root's tests: the user is another
    std::string name_;
    uid_t uid_;  // this process's own when not switched
    gid_t gid_;
};

// While it lives, this process is the user (its real and effective ids, its groups), for what
// the test itself does as a user would: open a port, hold it. Root is taken back at its end.
class AsTestUser {
  public:
    explicit AsTestUser(const TestUser& user);
    AsTestUser(const AsTestUser&) = delete;
    AsTestUser& operator=(const AsTestUser&) = delete;
    ~AsTestUser();

  private:
    bool switched_;
    // Root's own, given back at the end.
    uid_t uids_[3] = {};  // real, effective, saved
    gid_t gids_[3] = {};
    std::vector<gid_t> groups_;
};

}  // namespace lumetra::test
