// TPipeIO: the link to a calculator emulator's pipe on this computer.
#pragma once

#include "link/io_object.h"

namespace lumetra {

class TPipeIO : public TIOObject {
  public:
    ~TPipeIO() override;  // closes the link, drain included
    // Always starts from closed: a held pipe is drained and released first.
    bool Open(const std::string& name) override;
    // Takes what is waiting; by PipeReadRules the deadline is set after the first pass and
    // tested at once, and the peer closing its end releases the handle and returns the bytes
    // read so far.
    std::int32_t Read(void* buffer, std::int32_t count, Timeout timeout) override;
};

// Where emulator pipes live: $XDG_RUNTIME_DIR/lumetra-pipe, else /tmp/lumetra-pipe-<uid>.
std::string PipeDirectory();

// The emulator pipe name rule: "QZ" in any case, then characters 3 and 4 that convert as a
// whole number (Delphi-style: blanks, sign, decimal or $/x/0x hex).
bool IsEmulatorPipeName(const std::string& name);
// A pipe name is a name in the pipe folder, never a path that leads out of it: no "/" or "\",
// and neither "." nor "..".
bool IsPlainPipeName(const std::string& name);
// True when the name calls for a serial link rather than a pipe.
bool IsSerialPortName(const std::string& name);

}  // namespace lumetra
