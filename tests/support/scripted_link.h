// A link whose far end is a script: replies are queued before the call, and every write is
// recorded with its boundaries. Timeouts cost no time: a read that reaches a queued silence,
// or the end of the script, returns short at once.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/io_object.h"

namespace lumetra::test {

class ScriptedLink : public TIOObject {
  public:
    struct ReadCall {
        std::int32_t count;
        std::int32_t timeout;  // in units of 1/1024 s
        std::int32_t got;
    };

    std::vector<std::string> writes;
    std::vector<ReadCall> reads;
    // When set, writes and reads are also logged here, beside what the observer logs.
    std::vector<std::string>* events = nullptr;

    ScriptedLink() { Open("scripted"); }
    ~ScriptedLink() override {
        events = nullptr;  // the log may be gone already
        Close();
    }

    // A real descriptor, so that Close has something to release.
    bool Open(const std::string&) override {
        Handle = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        return IsOpen();
    }

    void Reply(const std::string& bytes) {
        for (char c : bytes) {
            script_.push_back(static_cast<std::uint8_t>(c));
        }
    }
    void Reply(std::uint8_t byte, std::size_t times = 1) {
        script_.insert(script_.end(), times, byte);
    }
    // The next read that reaches this point comes back short, as if its deadline had passed.
    void Silence(std::size_t times = 1) { script_.insert(script_.end(), times, Quiet); }
    std::size_t Unread() const { return script_.size(); }

    std::int32_t Read(void* buffer, std::int32_t count, Timeout timeout) override {
        if (!IsOpen() || count <= 0) {
            return 0;
        }
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::int32_t got = 0;
        while (got < count && !script_.empty()) {
            const int next = script_.front();
            script_.pop_front();
            if (next == Quiet) {
                break;
            }
            out[got++] = static_cast<std::uint8_t>(next);
        }
        reads.push_back({count, timeout.count(), got});
        Log("read " + std::to_string(timeout.count()));
        return got;
    }

    void Write(const void* buffer, std::int32_t count) override {
        if (!IsOpen() || count <= 0) {
            return;
        }
        writes.emplace_back(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        Log("write " + std::to_string(count));
    }

  private:
    static constexpr int Quiet = -1;
    std::deque<int> script_;

    void Log(const std::string& what) {
        if (events != nullptr) {
            events->push_back(what);
        }
    }
};

}  // namespace lumetra::test
