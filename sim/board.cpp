#include "sim/board.h"

namespace lumetra::sim {

namespace {

constexpr std::uint32_t kSerialStatus = 0xFFFFF214;
constexpr std::uint32_t kSerialReceive = 0xFFFFF218;
constexpr std::uint32_t kSerialTransmit = 0xFFFFF21C;
constexpr std::uint32_t kFlashCommand = 0xFFFFFF64;
constexpr std::uint32_t kFlashStatus = 0xFFFFFF68;
constexpr std::uint32_t kResetControl = 0xFFFFFD00;

constexpr std::uint32_t kReceiverReady = 1u << 0;
constexpr std::uint32_t kTransmitterReady = 1u << 1;
constexpr std::uint32_t kFlashReady = 1u << 0;
constexpr std::uint32_t kResetKey = 0xA5;
constexpr std::uint32_t kProcessorReset = 1u << 0;

// The lower bound is tested first so that the unsigned subtraction cannot wrap: 0x0011FFFF gives
// 0x1FFFF and is inside, 0x00120000 gives 0x20000 and is not.
bool in_flash(std::uint32_t address) {
    return address >= FlashController::kBase &&
           address - FlashController::kBase < FlashController::kSize;
}

}  // namespace

Board::Board(Line& line, FlashController& flash, PageTracker& pages, ReaderTracker& reader,
             Report& report)
    : line_(line), flash_(flash), pages_(pages), reader_(reader), report_(report) {}

std::uint32_t Board::read(std::uint32_t address, unsigned size, bool& idle) {
    if (in_flash(address)) {
        return flash_.read(address - FlashController::kBase, size);
    }
    switch (address) {
        case kSerialStatus: {
            const bool input = line_.input_ready(now_);
            const bool output = line_.transmitter_ready(now_);
            if (input) {
                return kReceiverReady | (output ? kTransmitterReady : 0);
            }
            idle = true;
            awaiting_ = output ? Awaiting::Input : Awaiting::Output;
            return output ? kTransmitterReady : 0;
        }
        case kSerialReceive:
            if (line_.input_ready(now_)) {
                const ReceivedByte byte = line_.take_input();
                last_received_ = pages_.on_input(byte.value, byte.offset);
                reader_.on_input(byte.value);
            }
            return last_received_;
        case kFlashStatus:
            if (flash_.ready(now_)) {
                return kFlashReady;
            }
            idle = true;
            awaiting_ = Awaiting::Flash;
            return 0;
        default:
            return 0;
    }
}

bool Board::write(std::uint32_t address, unsigned size, std::uint32_t value) {
    if (in_flash(address)) {
        flash_.store(address - FlashController::kBase, size, value);
        return false;
    }
    switch (address) {
        case kSerialTransmit: {
            const auto byte = static_cast<std::uint8_t>(value);
            if (const auto sent = reader_.on_output(byte)) {
                line_.send(*sent, now_);
            }
            pages_.on_reply(byte);
            return false;
        }
        case kFlashCommand:
            flash_.command(value, now_);
            return false;
        case kResetControl:
            if ((value >> 24) == kResetKey && (value & kProcessorReset) != 0) {
                report_.reset(value);
                return true;
            }
            report_.other_register_write(address, value);
            return false;
        default:
            report_.other_register_write(address, value);
            return false;
    }
}

}  // namespace lumetra::sim
