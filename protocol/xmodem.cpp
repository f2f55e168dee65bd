#include "protocol/xmodem.h"

#include "protocol/limits.h"
#include "protocol/monitor.h"
#include "protocol/timeouts.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

constexpr std::uint8_t SOH = 0x01;
constexpr std::uint8_t EOT = 0x04;
constexpr std::int32_t ACK = 0x06;
constexpr std::int32_t StartByte = 'C';

constexpr std::size_t BlockSize = 128;

// The monitor takes lengths up to 1 MiB: a multiple of 128 in bits 7 to 19.
std::uint32_t PaddedLength(std::size_t length) {
    return static_cast<std::uint32_t>((length + BlockSize - 1) & 0xFFF80);
}

}  // namespace

std::uint16_t Crc16Xmodem(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

XModemResult XModemSend(TIOObject& io, DownloadObserver& observer, TAB data,
                        std::uint32_t address) {
    const std::uint32_t padded = PaddedLength(data.size());
    data.resize(padded);
    SendString(io, ReceiveFileCommand(address, padded));

    int tries = 0;
    while (io.ReadByte(XModemStartTimeout) != StartByte) {
        if (++tries == XModemStartTries) {
            observer.ShowMessageBox(N_("Unable to init XModem"), N_("Error"));
            return {XModemEnd::NoStart};
        }
        // Up to five seconds of waiting: nothing has reached the device's RAM yet.
        if (observer.StopRequested()) {
            return {XModemEnd::Stopped};
        }
    }

    for (std::uint32_t block = 1; padded > (block - 1) * BlockSize; ++block) {
        const auto number = static_cast<std::uint8_t>(block);
        const std::uint8_t header[3] = {SOH, number, static_cast<std::uint8_t>(255 - number)};
        const std::uint8_t* payload = data.data() + (block - 1) * BlockSize;
        const std::uint16_t crc = Crc16Xmodem(payload, BlockSize);
        int refusals = 0;
        for (;;) {
            io.Write(header, sizeof header);
            io.Write(payload, BlockSize);
            io.WriteByte(static_cast<std::uint8_t>(crc >> 8));
            io.WriteByte(static_cast<std::uint8_t>(crc));
            const std::int32_t answer = io.ReadByte(XModemAckTimeout);
            if (answer == ACK) {
                break;
            }
            // Anything else (a NAK, noise) asks for the same packet again, a bounded number
            // of times.
            if (answer < 0 || ++refusals == XModemBlockRefusals) {
                observer.ShowMessageBox(N_("timeout waiting for ACK"), N_("Error"));
                return {answer < 0 ? XModemEnd::NoAnswer : XModemEnd::Refused, block};
            }
        }
    }

    io.WriteByte(EOT);
    if (io.ReadByte(XModemFinalAckTimeout) != ACK) {
        observer.ShowMessageBox(N_("timeout waiting for final ACK"), N_("Error"));
        return {XModemEnd::NoFinalAck};
    }
    return {XModemEnd::Sent};
}

}  // namespace lumetra
