// What a link received, as its trace saw it: proof that a drain read the bytes.
#pragma once

#include <string>

#include "link/io_object.h"

namespace lumetra::test {

class ReceivedTrace {
  public:
    ReceivedTrace() {
        Bytes().clear();
        SetLinkTrace(Record);
    }
    ReceivedTrace(const ReceivedTrace&) = delete;
    ReceivedTrace& operator=(const ReceivedTrace&) = delete;
    ~ReceivedTrace() { SetLinkTrace(nullptr); }

    const std::string& Received() const { return Bytes(); }

  private:
    static std::string& Bytes() {
        static std::string bytes;
        return bytes;
    }
    static void Record(TraceDirection direction, const std::uint8_t* bytes, std::int32_t count) {
        if (direction == TraceDirection::Received) {
            Bytes().append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
        }
    }
};

}  // namespace lumetra::test
