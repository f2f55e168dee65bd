#pragma once

#include <sys/types.h>

#include <filesystem>

#include "sim/port.h"
#include "sim/unique_fd.h"

namespace lumetra::sim {

// The directory emulator pipes live in: $XDG_RUNTIME_DIR/lumetra-pipe, else
// /tmp/lumetra-pipe-<uid>; made 0700 when missing, and refused when it is not a directory of
// this user's own.
std::filesystem::path pipe_directory();

// An emulator pipe: a Unix-domain stream socket <pipe directory>/<name> that serves one host
// at a time, as a pipe with one instance does; a second host is turned away at once.
class PipePort : public Port {
  public:
    explicit PipePort(std::string name);
    ~PipePort() override;

    const std::string& name() const override { return name_; }
    void add_poll_fds(std::vector<pollfd>& fds) const override;
    PortEvents on_poll(std::span<const pollfd> fds, std::vector<std::uint8_t>& received) override;
    void send(std::span<const std::uint8_t> bytes) override;
    bool sending() const override { return !out_.empty(); }
    void hang_up() override;

  private:
    void accept_host(PortEvents& events);
    void read_host(std::vector<std::uint8_t>& received, PortEvents& events);
    void flush();
    void remove_socket_file();

    std::string name_;
    std::filesystem::path path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    UniqueFd listener_;
    UniqueFd host_;
    std::vector<std::uint8_t> out_;
};

}  // namespace lumetra::sim
