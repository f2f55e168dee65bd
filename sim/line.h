#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sim/clock.h"

namespace lumetra::sim {

// A byte from the host, with its place in everything received since the simulator started.
struct ReceivedByte {
    std::uint8_t value;
    std::uint64_t offset;
};

// The serial line between host and device. At a given baud rate every byte takes ten bit times
// each way, so a byte the host wrote becomes visible to the device only once it would have
// crossed the wire; a reply byte reaches the host after its wire time plus the adapter latency.
// Unpaced (baud 0) bytes pass at once.
class Line {
  public:
    Line(unsigned baud, Duration latency);

    // Host side.
    void receive(std::span<const std::uint8_t> bytes, Time arrival);
    // Reply bytes whose time has come, in order; they leave the queue.
    std::vector<std::uint8_t> take_due_replies(Time now);
    std::optional<Time> next_reply_due() const;
    bool replies_pending() const { return !tx_.empty(); }

    // Device side.
    // Called for every status poll and every byte the program reads, so kept inline.
    bool input_ready(Time now) const { return rx_head_ < rx_.size() && rx_[rx_head_].at <= now; }
    ReceivedByte take_input() {
        const Timed byte = rx_[rx_head_++];
        if (rx_head_ == rx_.size()) {
            rx_.clear();
            rx_head_ = 0;
        }
        return {byte.value, byte.offset};
    }
    // When the device should look again for input: at once if a byte is ready, else when the
    // next one is. Bytes in the middle of a burst are let through in groups of about a
    // millisecond, the last byte of a burst on its own time, so that a paced page costs the
    // simulator some hundred wake-ups rather than one per byte.
    std::optional<Time> next_input_wakeup(Time now) const;
    void drop_input();
    void send(std::uint8_t byte, Time now);
    // The transmitter takes a byte while its queue is not full: a paced line holds a small
    // FIFO, so that a program that sends without a stop runs at the wire's pace and not ahead
    // of it. Unpaced, it always takes one.
    bool transmitter_ready(Time now) const {
        return tx_wire_free_ <= now + byte_time_ * kTransmitFifo;
    }
    // When a full transmitter has room for half its FIFO again.
    Time transmitter_room_at() const { return tx_wire_free_ - byte_time_ * (kTransmitFifo / 2); }

    std::uint64_t bytes_received() const { return received_; }

  private:
    static constexpr int kTransmitFifo = 64;

    struct Timed {
        std::uint8_t value;
        std::uint64_t offset;
        Time at;
    };

    Duration byte_time_;
    Duration latency_;
    std::vector<Timed> rx_;  // from rx_head_ on: not yet taken
    std::size_t rx_head_ = 0;
    std::deque<Timed> tx_;
    Time rx_wire_free_{};
    Time tx_wire_free_{};
    std::uint64_t received_ = 0;
};

}  // namespace lumetra::sim
