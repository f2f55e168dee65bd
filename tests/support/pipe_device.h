// A device at the far end of an emulator pipe, for whole downloads through the real link.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/pipe_folder.h"

namespace lumetra::test {

// The device's end of the one connection.
class DeviceEnd {
  public:
    explicit DeviceEnd(int fd) : fd_(fd) {}
    // `count` bytes, or fewer when `timeoutMs` passes first or the host closes its end.
    std::string Receive(std::size_t count, int timeoutMs = 5000);
    void Send(const std::string& bytes);
    // Everything the host still sends until it closes its end (at most `timeoutMs`).
    std::string UntilClosed(int timeoutMs = 30000);

  private:
    int fd_;
};

// Listens on the pipe `name` in `folder` and plays `script` (which may be empty) on its own
// thread against the first host that connects. After the script the device stays on the line,
// silent, until the host closes it.
class PipeDevice {
  public:
    using Script = std::function<void(DeviceEnd&)>;
    PipeDevice(const PipeFolder& folder, const std::string& name, Script script);
    ~PipeDevice();
    PipeDevice(const PipeDevice&) = delete;
    PipeDevice& operator=(const PipeDevice&) = delete;

    // Waits for the script to end; true once the host has closed the connection.
    bool Finished();
    bool Connected() const { return connected_; }

  private:
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::string path_;
    std::atomic<bool> connected_ = false;
    std::atomic<bool> hostClosed_ = false;
    std::thread thread_;

    void Serve(Script script);
};

}  // namespace lumetra::test
