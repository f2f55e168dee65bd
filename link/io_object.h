// The link: a byte stream to the device, opened by a port name, written in full and
// read with a time limit. TRS232IO drives a serial port, TPipeIO an emulator's pipe.
//
// What every platform's kinds keep (tests/link_contract_test.cpp holds each platform to it):
// - Open waits a bounded time: a port opens or is refused at once; an emulator that accepts no
//   connection is given PipeConnectLimit. A refusal leaves why in LastOpenFailure.
// - A serial port whose line settings (115200 8N1, no flow control, the read and write time
//   limits) are not taken is refused: it would pass bytes at the wrong speed or hold them back.
//   So is what is no serial port at all (a file, a null device).
// - A write that the peer takes nothing of for WriteStall (5 s) fails, and the link closes: a
//   line that stops taking bytes never blocks a download for good.
// - A read never waits past its deadline (one platform wait more on a serial port), never
//   spins, and tells a failed port (the handle released) from a byte that did not come.
// - Port names compare as the platform compares them (SamePortName): on Windows case is
//   ignored and "\\.\COM3", "COM3:", "com3" are COM3; elsewhere a name is the path it opens.
// - One link is used by one thread at a time; links of different ports run on threads of
//   their own at once, sharing nothing but the trace sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/port_holders.h"
#include "link/timing.h"
#include "utils/utils.h"

namespace lumetra {

class PlatformReader;
struct ReadRules;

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
    virtual std::int32_t Read(void* buffer, std::int32_t count, Timeout timeout) = 0;
    // Writes every byte; a failed platform write closes the link (drain included).
    virtual void Write(const void* buffer, std::int32_t count);

    void WriteByte(std::uint8_t value);
    // The byte as 0..255, or -1 when none arrived in time.
    std::int32_t ReadByte(Timeout timeout);
    // Drains what the peer still sends (bounded to one second), then releases the handle.
    void Close();

    // Serial ports (sorted, case ignored), then the emulator pipes in directory order.
    static TStringList GetPortList();
    // An open link of the kind the name calls for, or nullptr.
    static std::unique_ptr<TIOObject> CreateLink(const std::string& name);

  protected:
    // The timed read of every kind (link/read_loop.h): platform reads through `platform` until
    // the count is complete or the deadline has passed, by the kind's rules. Returns 0 at once
    // on a link that is not open or for a count of 0; a failed platform read releases the
    // handle.
    std::int32_t TimedRead(void* buffer, std::int32_t count, Timeout timeout,
                           const ReadRules& rules, PlatformReader& platform);
    // Releases the handle without a drain, as a failed platform read does.
    void ReleaseHandle();
};

// Writes the text's bytes and nothing else: no terminator, no line end.
void SendString(TIOObject& link, const std::string& text);

// Why the last Open on this thread failed: errno, on Windows the GetLastError code (0 when it
// succeeded); for a serial port refused as held by another program, what the one look for its
// holders found. So that a front end can say why a port could not be opened, and by whom.
struct OpenFailure {
    int Error = 0;
    HolderScan Holders;
};
OpenFailure LastOpenFailure();
int LastOpenError();  // LastOpenFailure().Error

// Every byte the links move, for a trace. The sink is process-wide and off by default.
enum class TraceDirection { Sent, Received };
using LinkTraceSink = void (*)(TraceDirection direction, const std::uint8_t* bytes,
                               std::int32_t count);
void SetLinkTrace(LinkTraceSink sink);

}  // namespace lumetra
