#include "sim/reader_tracker.h"

namespace lumetra::sim {

ReaderTracker::ReaderTracker(const Faults& faults, Report& report)
    : faults_(faults), report_(report) {}

void ReaderTracker::start(bool active) {
    active_ = active;
    sending_ = Sending::Nothing;
    argument_bytes_ = 0;
    position_ = 0;
    sent_.clear();
    hangup_due_ = false;
}

void ReaderTracker::on_input(std::uint8_t byte) {
    if (!active_) {
        return;
    }
    if (argument_bytes_ > 0) {
        asked_page_ = argument_bytes_ == 2 ? byte : (asked_page_ | (byte & 1) << 8);
        if (--argument_bytes_ == 0) {
            sending_ = Sending::Page;
            page_ = asked_page_;
            position_ = 0;
        }
        return;
    }
    switch (byte) {
        case 'F':
            sending_ = Sending::Stream;
            page_ = 0;
            position_ = 0;
            break;
        case 'P':
            argument_bytes_ = 2;
            break;
        case 'S':
            sending_ = Sending::Sums;
            position_ = 0;
            break;
        case 'E':
            break;
        default:
            return;
    }
    report_.reader_command(static_cast<char>(byte));
}

std::optional<std::uint8_t> ReaderTracker::on_output(std::uint8_t byte) {
    if (!active_ || hangup_due_) {
        return hangup_due_ ? std::nullopt : std::optional(byte);
    }
    switch (sending_) {
        case Sending::Nothing:
            return byte;
        case Sending::Sums:
            if (++position_ == kSums) {
                report_.reader_sums();
                sending_ = Sending::Nothing;
            }
            return byte;
        case Sending::Stream:
        case Sending::Page:
            break;
    }
    std::uint8_t sent = byte;
    if (position_ == 0) {
        const int time = ++sent_[page_];
        const auto corrupt = faults_.corrupt_read_page.find(page_);
        if (corrupt != faults_.corrupt_read_page.end() && time <= corrupt->second) {
            sent ^= 0x01;
        }
    }
    if (++position_ == kFrame) {
        report_.reader_frame(page_, sending_ == Sending::Page);
        position_ = 0;
        if (sending_ == Sending::Stream && faults_.read_hangup_after_page == page_) {
            hangup_due_ = true;
        }
        if (sending_ == Sending::Page || ++page_ == kPages) {
            sending_ = Sending::Nothing;
        }
    }
    return sent;
}

}  // namespace lumetra::sim
