/*
 * Plays the receiving end of an upload as a state machine that never waits by itself: feed takes
 * one byte at a time and tick acts once deadline_ has passed. Bytes gather in packet_ until 133
 * are there; packet_complete then judges them, hands a good block to the store and answers ACK or
 * NAK. next_block_ and arrivals_ carry the sequence from packet to packet, and each step sets the
 * deadline for the next. After Done nothing here starts the transfer again.
 */
#include "sim/xmodem_receiver.h"

#include <algorithm>
#include <cstdio>

#include "sim/crc16.h"

namespace lumetra::sim {

namespace {

constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCrcRequest = 'C';
// Three header bytes, 128 of data and two of CRC: the data start at index 3 and the CRC at index
// 131.
constexpr std::size_t kPacketSize = 133;
constexpr std::size_t kBlockSize = 128;
constexpr int kMaxRequests = 10;
constexpr Duration kRequestInterval = std::chrono::seconds(1);
// Within a packet each byte must follow the last within a second; between packets the host has
// ten seconds before the receiver gives up and the monitor takes commands again.
constexpr Duration kByteTimeout = std::chrono::seconds(1);
constexpr Duration kPacketTimeout = std::chrono::seconds(10);

std::string hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

// The deadline starts at now, so the tick in the body finds it reached and sends the first 'C' at
// once. The record, line, report and faults are held by reference and must outlive the receiver.
XModemReceiver::XModemReceiver(UploadRecord& record, Line& line, Report& report,
                               const Faults& faults, Store store, Time now)
    : record_(record),
      line_(line),
      report_(report),
      faults_(faults),
      store_(std::move(store)),
      deadline_(now) {
    tick(now);
}

XModemReceiver::Status XModemReceiver::tick(Time now) {
    if (now < deadline_) {
        return Status::Receiving;
    }
    if (!started_) {
        if (requests_ < kMaxRequests) {
            if (!faults_.no_c) {
                answer(kCrcRequest, now);
            }
            // Counted even when no_c holds the 'C' back, so a mute receiver gives up at the same
            // moment: requests at 0 to 9 seconds, the end at 10.
            ++requests_;
            deadline_ = now + kRequestInterval;
            return Status::Receiving;
        }
        record_.abandoned = "no packet after " + std::to_string(kMaxRequests) + " seconds";
        return Status::Done;
    }
    // A packet was begun but its next byte is overdue. The part is dropped and a NAK asks for the
    // packet again from its SOH.
    if (!packet_.empty()) {
        report_.deviation(packet_offset_, "packet cut short after " +
                                              std::to_string(packet_.size()) + " of 133 bytes");
        packet_.clear();
        answer(kNak, now);
        deadline_ = now + kPacketTimeout;
        return Status::Receiving;
    }
    record_.abandoned = "no packet for 10 seconds";
    return Status::Done;
}

XModemReceiver::Status XModemReceiver::feed(std::uint8_t byte, std::uint64_t offset, Time now) {
    if (packet_.empty()) {
        if (byte == kEot) {
            started_ = true;
            return end_of_transfer(offset, now);
        }
        // A stray byte is reported but leaves deadline_ alone, so noise cannot keep the transfer
        // alive.
        if (byte != kSoh) {
            report_.deviation(offset, "byte " + hex2(byte) + " where a packet (SOH) or EOT starts");
            return Status::Receiving;
        }
        started_ = true;
        packet_offset_ = offset;
    }
    packet_.push_back(byte);
    deadline_ = now + kByteTimeout;
    if (packet_.size() == kPacketSize) {
        packet_complete(now);
    }
    return Status::Receiving;
}

void XModemReceiver::packet_complete(Time now) {
    const std::uint8_t number = packet_[1];
    const std::uint8_t complement = packet_[2];
    const std::span<const std::uint8_t> block(packet_.data() + 3, kBlockSize);
    const unsigned crc = unsigned{packet_[131]} << 8 | packet_[132];
    const unsigned expected_crc = crc16_xmodem(block);
    // The packet carries only the low eight bits of the block number: block 255 is due as 0xFF,
    // block 256 as 0x00.
    const auto expected_number = static_cast<std::uint8_t>(next_block_);
    // The block before, sent again because its ACK went astray: acknowledged, not stored.
    const bool repeat = next_block_ > 1 && number == static_cast<std::uint8_t>(next_block_ - 1);
    const int sequence = repeat ? next_block_ - 1 : next_block_;
    UploadRecord::Packet& logged = record_.packets.emplace_back();
    // The fourth value is true from the second arrival on. The count then includes this packet,
    // which the refusal below relies on.
    logged = {sequence, packet_offset_, false, arrivals_[sequence]++ > 0, false};

    // Block 5 comes as 0x05 and 0xFA, which add up to 0xFF. The checks form one chain, so a packet
    // is reported for its first failure only.
    if (static_cast<std::uint8_t>(number + complement) != 0xFF) {
        report_.deviation(packet_offset_, "block byte " + hex2(number) + " and complement " +
                                              hex2(complement) + " do not match");
    } else if (crc != expected_crc) {
        report_.deviation(packet_offset_, "block " + std::to_string(sequence) + ": CRC " +
                                              hex4(crc) + ", its data give " + hex4(expected_crc));
    } else if (number != expected_number && !repeat) {
        report_.deviation(packet_offset_, "block byte " + hex2(number) + " where block " +
                                              hex2(expected_number) + " is due");
    } else {
        logged.good = true;
    }

    // The fault holds how many arrivals of a block are refused: with 9 for block 2, its arrivals 1
    // to 9 get a NAK and the tenth is taken.
    const auto refused = faults_.nak_block.find(sequence);
    const bool refuse =
        refused != faults_.nak_block.end() && arrivals_[sequence] <= refused->second;
    if (logged.good && !refuse) {
        if (sequence == next_block_) {
            const std::size_t start = static_cast<std::size_t>(sequence - 1) * kBlockSize;
            if (start >= record_.length) {
                report_.deviation(packet_offset_, "block " + std::to_string(sequence) +
                                                      " beyond the announced length");
            } else {
                // The last block is cut to the announced length: of 200 bytes, block 2 starts at
                // 128 and gives 72; its padding is not stored.
                const std::size_t count = std::min(kBlockSize, record_.length - start);
                data_.insert(data_.end(), block.begin(),
                             block.begin() + static_cast<std::ptrdiff_t>(count));
                store_(record_.address + static_cast<std::uint32_t>(start), block.first(count));
            }
            ++next_block_;
        }
        logged.acked = true;
        answer(kAck, now);
    } else {
        answer(kNak, now);
    }
    // block is a view into packet_, so this must come after the store.
    packet_.clear();
    deadline_ = now + kPacketTimeout;
}

XModemReceiver::Status XModemReceiver::end_of_transfer(std::uint64_t offset, Time now) {
    if (faults_.final_nak) {
        record_.eot_acked = false;
        answer(kNak, now);
        return Status::Done;
    }
    record_.eot_acked = true;
    answer(kAck, now);
    // The EOT is acknowledged either way; a short upload shows only as a deviation and in complete
    // staying unset.
    if (data_.size() < record_.length) {
        report_.deviation(offset, "EOT after " + std::to_string(data_.size()) + " of " +
                                      std::to_string(record_.length) + " announced bytes");
    } else {
        record_.complete = true;
    }
    return Status::Done;
}

void XModemReceiver::answer(std::uint8_t byte, Time now) {
    line_.send(byte, now);
}

}  // namespace lumetra::sim
