/*
 * Stamps each byte with the time it is due and releases it once that time has come. Each direction
 * remembers when its wire is next free, so bytes queue behind one another. Times within a queue
 * therefore never go down, which lets the front or last entry answer for the rest.
 */
#include "sim/line.h"

#include <algorithm>

namespace lumetra::sim {

namespace {

// Start bit, eight data bits, stop bit.
constexpr int kBitsPerByte = 10;
constexpr Duration kBurstGrain = std::chrono::milliseconds(1);

Duration byte_time_at(unsigned baud) {
    if (baud == 0) {
        return Duration::zero();
    }
    // Adding baud / 2 rounds to the nearest nanosecond: 115200 baud gives 86806 ns a byte.
    return std::chrono::duration_cast<Duration>(
        std::chrono::nanoseconds((std::int64_t{1'000'000'000} * kBitsPerByte + baud / 2) / baud));
}

}  // namespace

Line::Line(unsigned baud, Duration latency) : byte_time_(byte_time_at(baud)), latency_(latency) {}

void Line::receive(std::span<const std::uint8_t> bytes, Time arrival) {
    if (rx_head_ > 0) {
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(rx_head_));
        rx_head_ = 0;
    }
    for (std::uint8_t byte : bytes) {
        rx_wire_free_ = std::max(rx_wire_free_, arrival) + byte_time_;
        rx_.push_back({byte, received_++, rx_wire_free_});
    }
}

std::vector<std::uint8_t> Line::take_due_replies(Time now) {
    std::vector<std::uint8_t> due;
    while (!tx_.empty() && tx_.front().at <= now) {
        due.push_back(tx_.front().value);
        tx_.pop_front();
    }
    return due;
}

std::optional<Time> Line::next_reply_due() const {
    if (tx_.empty()) {
        return std::nullopt;
    }
    return tx_.front().at;
}

std::optional<Time> Line::next_input_wakeup(Time now) const {
    if (rx_head_ == rx_.size()) {
        return std::nullopt;
    }
    const Time next = rx_[rx_head_].at;
    if (next <= now) {
        return now;
    }
    // With bytes due from 0.1 to 5 ms ahead the wake-up is in 1 ms; if the last is due in 0.4 ms,
    // it is in 0.4 ms.
    return std::min(std::max(next, now + kBurstGrain), rx_.back().at);
}

void Line::drop_input() {
    // received_ and rx_wire_free_ stay, so later offsets still count the dropped bytes.
    rx_.clear();
    rx_head_ = 0;
}

void Line::send(std::uint8_t byte, Time now) {
    // The latency delays a byte but does not occupy the wire, so replies keep the full baud rate.
    tx_wire_free_ = std::max(tx_wire_free_, now) + byte_time_;
    tx_.push_back({byte, 0, tx_wire_free_ + latency_});
}

}  // namespace lumetra::sim
