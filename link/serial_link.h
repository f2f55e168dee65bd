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

// The name of a serial port as the system knows the port: on Windows without the "\\.\" of a
// device path or a trailing ':' ("\\.\COM3" and "COM3:" are COM3); elsewhere as given.
std::string SerialPortName(const std::string& name);
// True when the two names name one serial port as the platform compares names: on Windows
// their SerialPortName with case ignored; elsewhere the paths they open ("ttyUSB0" is
// "/dev/ttyUSB0"). Links to a node are told apart here; the port list sees through them.
bool SamePortName(const std::string& a, const std::string& b);

}  // namespace lumetra
