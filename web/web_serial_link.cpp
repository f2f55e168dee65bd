#include "web/web_serial_link.h"

#include "link/io_platform.h"
#include "web/page_port.h"

namespace lumetra {

namespace {

// The page has a single port; any value but 0 and -1 means "open".
constexpr std::int32_t PagePortHandle = 1;

void WaitUntil(std::int64_t deadline) {
    const std::int64_t left = deadline - QueryPerfCounter();
    if (left < 0) {
        return;
    }
    // Atomics.wait takes milliseconds as a double; the loop tests the deadline itself.
    lumetra_port_wait(static_cast<double>(left) * 1000.0 / static_cast<double>(PerfFrequency));
}

}  // namespace

TWebSerialIO::~TWebSerialIO() {
    Close();
}

bool TWebSerialIO::Open(const std::string&) {
    if (IsOpen()) {
        return true;
    }
    if (lumetra_port_open() == 0) {
        return false;
    }
    Handle = PagePortHandle;
    return true;
}

std::int32_t TWebSerialIO::Read(void* buffer, std::int32_t count, std::int32_t timeout) {
    if (!IsOpen() || count <= 0) {
        return 0;
    }
    auto* position = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    ReadDeadline deadline(timeout);
    for (;;) {
        const std::int32_t n = lumetra_port_take(position + done, count - done);
        if (n < 0) {
            ReleaseHandle();
            return done;
        }
        if (n > 0) {
            platform::Trace(TraceDirection::Received, position + done, n);
            done += n;
            if (done == count) {
                return done;
            }
        }
        if (!deadline.IsSet()) {
            deadline.Set();
        }
        if (deadline.Passed()) {
            return done;
        }
        WaitUntil(deadline.At());
    }
}

std::unique_ptr<TIOObject> OpenWebSerialLink(const std::string& name) {
    auto link = std::make_unique<TWebSerialIO>();
    if (!link->Open(name)) {
        return nullptr;
    }
    return link;
}

}  // namespace lumetra
