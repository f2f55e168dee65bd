#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/line.h"
#include "sim/report.h"

namespace lumetra::sim {

// The monitor's side of an XModem-CRC upload: asks with 'C' once a second until the first
// packet comes, checks each 133-byte packet (SOH, block, its complement, 128 data bytes, CRC
// high and low), answers ACK or NAK, and ends at EOT. Good blocks go to memory through store.
class XModemReceiver {
  public:
    enum class Status { Receiving, Done };
    using Store = std::function<void(std::uint32_t address, std::span<const std::uint8_t>)>;

    XModemReceiver(UploadRecord& record, Line& line, Report& report, const Faults& faults,
                   Store store, Time now);

    Status feed(std::uint8_t byte, std::uint64_t offset, Time now);
    // Repeats the 'C' and gives up on a silent host.
    Status tick(Time now);
    Time next_deadline() const { return deadline_; }
    // The bytes received so far, as many as were announced.
    const std::vector<std::uint8_t>& data() const { return data_; }

  private:
    void packet_complete(Time now);
    void answer(std::uint8_t byte, Time now);
    Status end_of_transfer(std::uint64_t offset, Time now);

    UploadRecord& record_;
    Line& line_;
    Report& report_;
    const Faults& faults_;
    Store store_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> packet_;
    std::uint64_t packet_offset_ = 0;
    bool started_ = false;  // a packet or EOT has come
    int requests_ = 0;      // one a second, with or without the 'C'
    int next_block_ = 1;    // counted from 1, not wrapped
    std::map<int, int> arrivals_;
    Time deadline_;
};

}  // namespace lumetra::sim
