// The simulator's XModem receiver fed any bytes, in bursts with pauses between them: it never
// crashes, stores only whole blocks in order inside the announced length, answers only 'C',
// ACK and NAK, and gives up on a host that falls silent within a bounded time.
//
// Input: one byte of faults (bit 0 final-nak, bit 1 no-c, bit 2 block 1 refused once), the
// announced length (two bytes, low first), then bursts: a pause in tenths of a second, a count,
// and that many bytes, which follow each other at 0.1 ms.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/line.h"
#include "sim/report.h"
#include "sim/xmodem_receiver.h"
#include "tests/fuzz/fuzz_check.h"

using namespace lumetra::sim;

namespace {

constexpr std::uint32_t kAddress = 0x00200B40;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    Faults faults;
    faults.final_nak = (data[0] & 1) != 0;
    faults.no_c = (data[0] & 2) != 0;
    if ((data[0] & 4) != 0) {
        faults.nak_block[1] = 1;
    }
    const std::uint32_t length = data[1] | std::uint32_t{data[2]} << 8;

    Line line(0, Duration::zero());
    Report report;
    UploadRecord& record = report.begin_upload(0, kAddress, length);
    std::vector<std::uint8_t> stored;
    const auto store = [&](std::uint32_t address, std::span<const std::uint8_t> bytes) {
        // Whole blocks, in order, each where the last one ended, never past the length.
        FUZZ_CHECK(address == kAddress + stored.size());
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= 128);
        FUZZ_CHECK(stored.size() + bytes.size() <= length);
        stored.insert(stored.end(), bytes.begin(), bytes.end());
    };
    Time now{};
    XModemReceiver receiver(record, line, report, faults, store, now);

    auto status = XModemReceiver::Status::Receiving;
    std::size_t fed = 0;
    for (std::size_t at = 3; at + 2 <= size && status == XModemReceiver::Status::Receiving;) {
        now += std::chrono::milliseconds(100) * data[at];
        const std::size_t count = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* burst = data + at + 2;
        at += 2 + count;
        for (std::size_t i = 0; i < count && status == XModemReceiver::Status::Receiving; ++i) {
            // As the device does: the receiver's clock first, then the byte.
            status = receiver.tick(now);
            if (status == XModemReceiver::Status::Receiving) {
                status = receiver.feed(burst[i], fed++, now);
            }
            now += std::chrono::microseconds(100);
        }
    }

    // A host that says nothing more is given up on: ten requests a second apart, or a packet
    // cut short (NAK) and ten seconds of silence after it.
    const Time silent = now;
    for (int ticks = 0; status == XModemReceiver::Status::Receiving; ++ticks) {
        FUZZ_CHECK(ticks <= 12);
        now = std::max(now, receiver.next_deadline());
        status = receiver.tick(now);
    }
    FUZZ_CHECK(now - silent <= std::chrono::seconds(12));

    FUZZ_CHECK(stored == receiver.data());
    FUZZ_CHECK(record.packets.size() <= fed / 133);
    if (record.complete) {
        FUZZ_CHECK(stored.size() == length && record.eot_acked == true);
    }
    for (const std::uint8_t reply : line.take_due_replies(now + std::chrono::hours(1))) {
        FUZZ_CHECK(reply == 'C' || reply == kAck || reply == kNak);
    }
    FUZZ_CHECK(!report.to_json().dump(2).empty());
    return 0;
}
