#pragma once

#include <filesystem>
#include <optional>

#include "sim/port.h"
#include "sim/unique_fd.h"

namespace lumetra::sim {

// A pseudo-terminal whose slave end the host opens as its serial port. The slave is set to raw
// mode when it is made. The simulator does not hold the slave open, so that the master sees the
// host close it; while no host has it open the master reports a hang-up, and the simulator
// waits on an inotify watch of the slave for the next open instead of polling the master.
class PtyPort : public Port {
  public:
    // link: also make this path a symbolic link to the slave (replacing an older link).
    explicit PtyPort(std::optional<std::filesystem::path> link);
    ~PtyPort() override;

    const std::string& name() const override { return slave_path_; }
    void add_poll_fds(std::vector<pollfd>& fds) const override;
    PortEvents on_poll(std::span<const pollfd> fds, std::vector<std::uint8_t>& received) override;
    void send(std::span<const std::uint8_t> bytes) override;
    bool sending() const override { return !out_.empty(); }
    void hang_up() override;

  private:
    void read_master(std::vector<std::uint8_t>& received, PortEvents& events);
    void flush();

    UniqueFd master_;
    UniqueFd opens_;  // inotify: someone opened the slave
    std::string slave_path_;
    std::optional<std::filesystem::path> link_;
    bool connected_ = false;
    std::vector<std::uint8_t> out_;
};

}  // namespace lumetra::sim
