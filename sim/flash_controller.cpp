/*
 * Keeps the flash contents and the one-page latch that stores fill. Stored data becomes readable
 * only when a page command copies the latch into contents_; the copy is immediate, and the
 * programming time shows only through ready_at_.
 */
#include "sim/flash_controller.h"

#include <algorithm>

namespace lumetra::sim {

namespace {

constexpr std::uint32_t kKey = 0x5A;
constexpr std::uint32_t kWritePage = 0x03;
constexpr std::uint32_t kFinal = 0x0B;

}  // namespace

FlashController::FlashController(std::vector<std::uint8_t> contents, Duration program_time,
                                 Report& report)
    : contents_(std::move(contents)), program_time_(program_time), report_(report) {
    // Shorter contents are padded with 0xFF and longer ones cut, so page copies stay in bounds.
    contents_.resize(kSize, 0xFF);
    latch_.fill(0xFF);
}

std::uint32_t FlashController::read(std::uint32_t offset, unsigned size) const {
    std::uint32_t value = 0;
    // The lowest address supplies the lowest byte; bytes past the end read as zero.
    for (unsigned i = 0; i < size && offset + i < kSize; ++i) {
        value |= std::uint32_t{contents_[offset + i]} << (8 * i);
    }
    return value;
}

void FlashController::store(std::uint32_t offset, unsigned size, std::uint32_t value) {
    for (unsigned i = 0; i < size; ++i) {
        latch_[(offset + i) % kPageSize] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void FlashController::command(std::uint32_t word, Time now) {
    const std::uint32_t key = word >> 24;
    const std::uint32_t code = word & 0xFF;
    // For 0x5A000203 the key is 0x5A, the page 2 and the code 3, so the latch lands at byte 512.
    const std::uint32_t argument = (word >> 8) & 0xFFFF;
    if (key == kKey && code == kWritePage && argument < kPages) {
        std::copy(latch_.begin(), latch_.end(),
                  contents_.begin() + static_cast<std::ptrdiff_t>(argument * kPageSize));
        report_.page_command(word);
    } else if (key == kKey && code == kFinal) {
        report_.final_command(word);
    } else {
        // ready_at_ is left alone, so an unrecognized word causes no busy time.
        report_.other_flash_command(word);
        return;
    }
    ready_at_ = now + program_time_;
}

}  // namespace lumetra::sim
