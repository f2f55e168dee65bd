#include "web/web_serial_link.h"

#include "link/io_platform.h"
#include "link/read_loop.h"
#include "web/page_port.h"

namespace lumetra {

namespace {

// The page has a single port; any value but 0 and -1 means "open".
constexpr std::int32_t PagePortHandle = 1;

// The page's ring: a read takes what has arrived without waiting; the wait sleeps in
// Atomics.wait until the page signals bytes or the deadline comes.
class PageReader final : public PlatformReader {
  public:
    PlatformRead ReadSome(std::uint8_t* into, std::int32_t count) override {
        const std::int32_t n = lumetra_port_take(into, count);
        if (n < 0) {
            return {0, true};
        }
        return {n, false};
    }
    void WaitForBytes(const ReadDeadline& deadline, std::int32_t) override {
        const std::int64_t left = deadline.At() - QueryPerfCounter();
        if (left < 0) {
            return;
        }
        // Atomics.wait takes milliseconds as a double; the loop tests the deadline itself.
        lumetra_port_wait(static_cast<double>(left) * 1000.0 / static_cast<double>(PerfFrequency));
    }
};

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

std::int32_t TWebSerialIO::Read(void* buffer, std::int32_t count, Timeout timeout) {
    PageReader reader;
    return TimedRead(buffer, count, timeout, PipeReadRules, reader);
}

std::unique_ptr<TIOObject> OpenWebSerialLink(const std::string& name) {
    auto link = std::make_unique<TWebSerialIO>();
    if (!link->Open(name)) {
        return nullptr;
    }
    return link;
}

}  // namespace lumetra
