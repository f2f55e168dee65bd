#include "sim/page_tracker.h"

#include <cstdio>

namespace lumetra::sim {

PageTracker::PageTracker(const Faults& faults, Report& report) : faults_(faults), report_(report) {}

void PageTracker::start(bool check_host) {
    check_host_ = check_host;
    page_ = 0;
    position_ = 0;
    check_ = 0;
    arrivals_.clear();
    stall_due_ = false;
    hangup_due_ = false;
}

std::uint8_t PageTracker::on_input(std::uint8_t byte, std::uint64_t offset) {
    if (!check_host_) {
        return byte;
    }
    const int position = position_;
    position_ = (position_ + 1) % kFrame;
    if (position == kFrame - 1) {
        if (byte != check_) {
            char what[96];
            std::snprintf(what, sizeof what,
                          "page %d: check byte 0x%02X, but its 256 bytes XOR to 0x%02X", page_,
                          static_cast<unsigned>(byte), static_cast<unsigned>(check_));
            report_.deviation(offset, what);
        }
        check_ = 0;
        return byte;
    }
    check_ ^= byte;
    if (position == 0) {
        const int arrival = ++arrivals_[page_];
        const auto corrupt = faults_.corrupt_page.find(page_);
        if (corrupt != faults_.corrupt_page.end() && arrival <= corrupt->second) {
            return byte ^ 0x01;
        }
    }
    return byte;
}

void PageTracker::on_reply(std::uint8_t byte) {
    if (byte == 'X') {
        report_.resent_page(page_);
    } else if (byte == 'Y') {
        if (faults_.stall_after_page == page_) {
            stall_due_ = true;
        }
        if (faults_.hangup_after_page == page_ || faults_.killed_after_page == page_) {
            hangup_due_ = true;
        }
        ++page_;
    }
}

}  // namespace lumetra::sim
