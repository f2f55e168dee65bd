// TRS232IO: the link over a serial port at 115200 8N1, no flow control, DTR and RTS off.
#pragma once

#include "link/io_object.h"

namespace lumetra {

class TRS232IO : public TIOObject {
  public:
    ~TRS232IO() override;  // closes the link, drain included
    // An empty name, or a link already open, changes nothing.
    bool Open(const std::string& name) override;
    // Platform reads wait up to SerialFirstByteWait (10 ms) for a first byte; by
    // SerialReadRules the deadline is set after the first one and tested from the second on,
    // and a failed read releases the port and returns 0.
    std::int32_t Read(void* buffer, std::int32_t count, Timeout timeout) override;
};

}  // namespace lumetra
