// How late a device's answers come: the time from the start of a command's write to its answer,
// beyond what the command and the answer take on the line at 115,200 baud. It holds the
// device's own time (programming a page) and whatever holds an answer back on its way, such as
// a USB serial adapter's latency timer.
#pragma once

#include <cstdint>

namespace lumetra {

struct ReplyLateness {
    // The answers measured: every one that came while the host was waiting for it (a front end
    // that kept the host from waiting for longer than the exchange's time on the line leaves
    // that answer's arrival unknown).
    std::int32_t Replies = 0;
    double MeanMs = 0;  // their mean lateness in milliseconds; 0 without any
};

// Adds up how late the answers of one kind of exchange come.
class LatenessTally {
  public:
    // `exchangeBytes`: what one exchange puts on the line both ways.
    explicit LatenessTally(std::int64_t exchangeBytes);

    // `sent`: when the command's write began; `waiting`: when the wait for its answer began;
    // `answered`: when the answer was read (performance-counter readings). A wait that began
    // before the command could be on the line saw a later answer come, and an earlier one is
    // not late; after a longer hold-up the answer's arrival is unknown and it is left out.
    void Add(std::int64_t sent, std::int64_t waiting, std::int64_t answered);
    ReplyLateness Result() const;

  private:
    std::int64_t wire_;
    std::int64_t ticks_ = 0;
    std::int32_t replies_ = 0;
};

}  // namespace lumetra
