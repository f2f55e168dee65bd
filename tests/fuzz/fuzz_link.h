// A link whose far end plays back a fuzzer's bytes, and which never sleeps: a read takes what is
// queued and, when that is not enough, comes back short at once, as if its whole timeout had
// passed. The link counts that time, and every byte, read and write, so that a target can hold
// the code that uses the link to its bounds.
//
// The script is the fuzzer's bytes with one escape, 0xFE: 0xFE 0x00 is a silence (the read that
// reaches it comes back short), 0xFE 0x02 a link that fails there (as a failed platform read
// releases its handle); 0xFE before any other byte, or at the end, is the byte 0xFE itself.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "link/io_object.h"

namespace lumetra::fuzz {

class FuzzLink : public TIOObject {
  public:
    static constexpr int Silence = -1;
    static constexpr int Failure = -2;

    static std::deque<int> Decode(std::span<const std::uint8_t> bytes) {
        std::deque<int> script;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 0xFE && i + 1 < bytes.size() && bytes[i + 1] == 0x00) {
                script.push_back(Silence);
                ++i;
            } else if (bytes[i] == 0xFE && i + 1 < bytes.size() && bytes[i + 1] == 0x02) {
                script.push_back(Failure);
                ++i;
            } else {
                script.push_back(bytes[i]);
            }
        }
        return script;
    }

    explicit FuzzLink(std::deque<int> script) : script_(std::move(script)) { Open("fuzz"); }

    // A real descriptor, so that releasing the handle has something to close.
    bool Open(const std::string&) override {
        Handle = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        return IsOpen();
    }

    std::int32_t Read(void* buffer, std::int32_t count, lumetra::Timeout timeout) override {
        ++reads;
        if (!IsOpen() || count <= 0) {
            return 0;
        }
        // A platform read may fill all it is given: touching every byte lets the address
        // sanitizer catch a count larger than the caller's buffer.
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::fill(out, out + count, std::uint8_t{0xA5});
        std::int32_t got = 0;
        while (got < count && !script_.empty()) {
            const int next = script_.front();
            script_.pop_front();
            if (next == Failure) {
                ReleaseHandle();
                return got;
            }
            if (next == Silence) {
                break;
            }
            out[got++] = static_cast<std::uint8_t>(next);
            received += static_cast<char>(next);
        }
        if (got < count) {
            waited += timeout.count();
        }
        return got;
    }

    void Write(const void* buffer, std::int32_t count) override {
        if (!IsOpen() || count <= 0) {
            return;
        }
        writes.emplace_back(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    }

    std::string received;             // every byte handed to a reader, in order
    std::vector<std::string> writes;  // each write as one text
    std::size_t reads = 0;
    std::int64_t waited = 0;  // in 1/1024 s: the timeouts of the reads that came back short

  private:
    std::deque<int> script_;
};

}  // namespace lumetra::fuzz
