// The link: a byte stream to the device, opened by a port name, written in full and
// read with a time limit. TRS232IO drives a serial port, TPipeIO an emulator's pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/utils.h"

namespace lumetra {

// Ticks per second of the monotonic counter; set once at start-up by InitPerfFrequency.
extern std::int64_t PerfFrequency;
void InitPerfFrequency();
// The monotonic high-resolution counter, in PerfFrequency ticks.
std::int64_t QueryPerfCounter();

// Timeouts are signed counts of 1/1024 second. The offset is formed in 64 bits and the
// division truncates toward zero: 10,000,000 ticks/s and timeout 100 give 976,562.
constexpr std::int64_t TimeoutTicks(std::int64_t frequency, std::int32_t timeout) {
    return frequency * static_cast<std::int64_t>(timeout) / 1024;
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

// A deadline `timeout` units from now. 0 is reserved for "not set yet".
std::int64_t DeadlineAfter(std::int32_t timeout);
// Strictly later than the deadline; a reading equal to it has not passed.
bool DeadlinePassed(std::int64_t deadline);

// The deadline of one timed read: unset until the kind decides when it starts.
class ReadDeadline {
  public:
    explicit ReadDeadline(std::int32_t timeout) : timeout_(timeout) {}
    bool IsSet() const { return set_; }
    void Set() {
        at_ = DeadlineAfter(timeout_);
        set_ = true;
    }
    bool Passed() const { return DeadlinePassed(at_); }
    std::int64_t At() const { return at_; }

  private:
    std::int32_t timeout_;
    bool set_ = false;
    std::int64_t at_ = 0;
};

class TIOObject {
  public:
    // Handle: 0 = none held; -1 = left by a failed serial open; anything else is open.
    std::int32_t Handle = 0;

    TIOObject() = default;
    TIOObject(const TIOObject&) = delete;
    TIOObject& operator=(const TIOObject&) = delete;
    virtual ~TIOObject();

    virtual bool Open(const std::string& name) = 0;
    virtual bool IsOpen();
    // Stores up to `count` bytes; returns how many arrived before the deadline.
    virtual std::int32_t Read(void* buffer, std::int32_t count, std::int32_t timeout) = 0;
    // Writes every byte; a failed platform write closes the link (drain included).
    virtual void Write(const void* buffer, std::int32_t count);

    void WriteByte(std::uint8_t value);
    // The byte as 0..255, or -1 when none arrived in time.
    std::int32_t ReadByte(std::int32_t timeout);
    // Drains what the peer still sends (bounded to one second), then releases the handle.
    void Close();

    // Serial ports (sorted, case ignored), then the emulator pipes in directory order.
    static TStringList GetPortList();
    // An open link of the kind the name calls for, or nullptr.
    static std::unique_ptr<TIOObject> CreateLink(const std::string& name);

  protected:
    // Releases the handle without a drain, as a failed platform read does.
    void ReleaseHandle();
};

// Writes the text's bytes and nothing else: no terminator, no line end.
void SendString(TIOObject& link, const std::string& text);

// Why the last Open on this thread failed (0 when it succeeded): errno, on Windows the
// GetLastError code; so that a front end can say why a port could not be opened.
int LastOpenError();

// Every byte the links move, for a trace. The sink is process-wide and off by default.
enum class TraceDirection { Sent, Received };
using LinkTraceSink = void (*)(TraceDirection direction, const std::uint8_t* bytes,
                               std::int32_t count);
void SetLinkTrace(LinkTraceSink sink);

}  // namespace lumetra
