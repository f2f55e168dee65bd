// Time on the links: the timeout of a read, the counter its deadline is measured on, and the
// links' own waits. Every duration carries its unit in its type.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace lumetra {

// The timeout of a read: a signed count of 1/1024 second, so that the protocol's values stay
// exact (Timeout{1024} is one second, Timeout{256} a quarter). Whole seconds convert to it
// implicitly; milliseconds do not, since 1 ms is not a whole number of its units.
using Timeout = std::chrono::duration<std::int32_t, std::ratio<1, 1024>>;

// Ticks per second of the monotonic counter; set once at start-up by InitPerfFrequency.
extern std::int64_t PerfFrequency;
void InitPerfFrequency();
// The monotonic high-resolution counter, in PerfFrequency ticks.
std::int64_t QueryPerfCounter();

// A timeout in counter ticks: (frequency x timeout) div 1024, the product formed in 64 bits
// and the division truncating toward zero: 10,000,000 ticks/s and Timeout{100} give 976,562.
constexpr std::int64_t TimeoutTicks(std::int64_t frequency, Timeout timeout) {
    static_assert(Timeout::period::num == 1);
    return frequency * static_cast<std::int64_t>(timeout.count()) / Timeout::period::den;
}

// A number of counter ticks (not negative) as a wait for the system, rounded up so that the
// wait never ends before the ticks have gone by. Whole seconds and the rest are converted
// apart: ticks x 1,000,000,000 would leave 64 bits for waits beyond about 9 s at 1 GHz.
constexpr std::chrono::nanoseconds TicksToNanoseconds(std::int64_t ticks, std::int64_t frequency) {
    constexpr std::int64_t perSecond = 1'000'000'000;
    const std::int64_t rest = ticks % frequency;
    return std::chrono::seconds(ticks / frequency) +
           std::chrono::nanoseconds((rest * perSecond + frequency - 1) / frequency);
}

// The counter reading `timeout` from now.
std::int64_t DeadlineAfter(Timeout timeout);
// Strictly later than the deadline; a reading equal to it has not passed.
bool DeadlinePassed(std::int64_t deadline);

// The deadline of one timed read, set when the read starts it (the link kinds differ in when).
// Any counter reading, 0 included, is a valid deadline, so whether it is set is kept apart.
class ReadDeadline {
  public:
    explicit ReadDeadline(Timeout timeout) : timeout_(timeout) {}
    bool IsSet() const { return set_; }
    void Set() {
        at_ = DeadlineAfter(timeout_);
        set_ = true;
    }
    bool Passed() const { return DeadlinePassed(at_); }
    std::int64_t At() const { return at_; }

  private:
    Timeout timeout_;
    bool set_ = false;
    std::int64_t at_ = 0;
};

// A serial platform read waits this long for a first byte when none is waiting: the read loop
// tests its deadline at least this often without spinning, and a byte that comes is taken at
// once.
inline constexpr std::chrono::milliseconds SerialFirstByteWait{10};

// A peer that takes no byte of a write for this long has stopped reading: the write fails,
// like any failed write, instead of blocking the download for good.
inline constexpr std::chrono::seconds WriteStall{5};

// Connecting to an emulator's pipe: an emulator that accepts no connection (its queue of
// them full, or it hangs) is given this long, then the open fails.
inline constexpr std::chrono::seconds PipeConnectLimit{2};
// ... trying again this often meanwhile: a full queue is said at once, never waited for.
inline constexpr std::chrono::milliseconds PipeConnectRetry{20};

// The drain of Close: reads of this timeout (about 98 ms) until one brings nothing ...
inline constexpr Timeout DrainReadTimeout{100};
// ... but no longer than this, for a peer that never falls silent.
inline constexpr Timeout DrainLimit{1024};

}  // namespace lumetra
