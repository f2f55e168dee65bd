// The simulator's boot monitor fed any bytes a host might send: it never crashes or stalls, a
// request it hands on starts at a byte it has seen, its report can always be written as JSON,
// and it answers exactly what its report says it executed: LF CR (after an echo and junk under
// the noise fault) for each "N#", four bytes (three under short-word) for each read-word, of a
// register or of the memory.
//
// Input: one byte of faults (bit 0 noise, bit 1 short-word, bits 2-3 how many wake-ups are
// ignored), then the bytes the host sends, one millisecond apart.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/line.h"
#include "sim/monitor.h"
#include "sim/report.h"
#include "tests/fuzz/fuzz_check.h"

using namespace lumetra::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Faults faults;
    faults.noise = (data[0] & 1) != 0;
    faults.short_word = (data[0] & 2) != 0;
    faults.monitor_silent = (data[0] >> 2) & 3;

    Line line(0, Duration::zero());
    Report report;
    // The first 4 KiB of the address space stand for the memory: each word there is its address.
    Monitor monitor(line, report, faults,
                    [](std::uint32_t address) -> std::optional<std::uint32_t> {
                        if (address < 0x1000) {
                            return address;
                        }
                        return std::nullopt;
                    });
    const Time start{};
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint64_t offset = i - 1;
        const Time now = start + std::chrono::milliseconds(offset);
        if (const auto request = monitor.feed(data[i], offset, now)) {
            FUZZ_CHECK(request->offset <= offset);
        }
    }
    monitor.flush();

    // Writing the report must not throw (nlohmann's dump refuses text that is not UTF-8).
    const auto json = report.to_json();
    FUZZ_CHECK(!json.dump(2).empty());

    std::size_t modes = 0;
    for (const auto& command : json["monitor_commands"]) {
        modes += command["command"] == "N#" ? 1 : 0;
    }
    const std::size_t modeReply = faults.noise ? 2 + 3 + 2 : 2;
    const std::size_t wordReply = faults.short_word ? 3 : 4;
    const auto replies = line.take_due_replies(start + std::chrono::hours(1));
    const std::size_t reads =
        json["register_reads"].size() + json["memory_reads"]["count"].get<std::size_t>();
    FUZZ_CHECK(replies.size() == modes * modeReply + reads * wordReply);
    return 0;
}
