// Which emulator pipes have a server: a socket file outlives an emulator that was killed, and
// nobody listens on it any more.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

namespace lumetra {

class PipeListeners {
  public:
    // Reads the system's table of listening sockets once (/proc/net/unix) for the sockets in
    // `directory`.
    explicit PipeListeners(const std::string& directory);

    // True when a server listens on the socket `name` of the directory. Where the table cannot
    // be read, every socket counts as served.
    bool Serves(const std::string& name) const;

  private:
    std::string directory_;
    bool known_ = false;
    std::set<std::pair<dev_t, ino_t>> listening_;  // the socket files' nodes
};

}  // namespace lumetra
