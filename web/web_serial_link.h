// TWebSerialIO: the link over the serial port that the person chose in the page (Web Serial).
// The page reads the port and hands the bytes to the worker through a shared ring; this side
// keeps the timed-read contract of every link kind.
#pragma once

#include <memory>
#include <string>

#include "link/io_object.h"

namespace lumetra {

class TWebSerialIO : public TIOObject {
  public:
    ~TWebSerialIO() override;  // closes the link, drain included
    // The page has one chosen port, whatever the name; a link already open changes nothing.
    bool Open(const std::string& name) override;
    // The pipe's rules: takes what has arrived, sets the deadline after the first pass and tests
    // it at once; between passes it sleeps until the page signals bytes or the deadline. A port
    // that failed (unplugged) releases the handle and returns the bytes taken so far.
    std::int32_t Read(void* buffer, std::int32_t count, Timeout timeout) override;
};

// The download's link factory in the page: the chosen port, opened, or nullptr.
std::unique_ptr<TIOObject> OpenWebSerialLink(const std::string& name);

}  // namespace lumetra
