// The timed read that every link kind shares (TIOObject::TimedRead): the kind supplies its
// platform read, its wait between two passes and its rules.
#pragma once

#include <cstdint>

#include "link/timing.h"

namespace lumetra {

// What one platform read did.
struct PlatformRead {
    std::int32_t got = 0;  // bytes stored, 0 when none came
    bool failed = false;   // the port or pipe failed, or the peer closed its end
};

// What a link kind does on its platform, for the read loop.
class PlatformReader {
  public:
    // One platform read of up to `count` bytes into `into`. It never blocks beyond a wait of
    // its own for a first byte (the serial port's), and tells a failure from no byte at all.
    virtual PlatformRead ReadSome(std::uint8_t* into, std::int32_t count) = 0;
    // Runs between two passes once the deadline is set and has not passed; `got` is what the
    // last platform read stored. A kind whose platform read waits by itself does nothing.
    virtual void WaitForBytes(const ReadDeadline& deadline, std::int32_t got) = 0;

  protected:
    ~PlatformReader() = default;
};

// Where the two kinds' timed reads differ. The loop is the same; these are the choices.
struct ReadRules {
    // Whether the deadline is tested in the same pass that sets it. Either way it is set when
    // the first platform read has returned without completing the count.
    bool deadlineTestedWhenSet;
    // Whether a failed platform read returns the bytes stored before it in the same call, or 0.
    bool failureKeepsBytes;
};

// A serial port waits inside its platform reads, up to SerialFirstByteWait for a first byte.
// Its deadline is first tested after the second platform read, so a silent line costs that
// first wait, the timeout and at most one more wait (ReadByte(Timeout{1024}) gives up after
// 1.01 to 1.02 s), and a read with Timeout{0} still makes two platform reads. A failed platform
// read (a hang-up, an I/O error) returns 0: what came before it in that call is not trusted.
inline constexpr ReadRules SerialReadRules{.deadlineTestedWhenSet = false,
                                           .failureKeepsBytes = false};

// A pipe's platform read takes what is waiting without waiting at all. Its deadline is tested
// in the pass that sets it, so a silent pipe gives up after the timeout itself, with no 10 ms
// steps. The emulator closing its end (the broken pipe) returns the bytes read so far: the
// last reply before an emulator goes away is still a reply.
inline constexpr ReadRules PipeReadRules{.deadlineTestedWhenSet = true, .failureKeepsBytes = true};

}  // namespace lumetra
