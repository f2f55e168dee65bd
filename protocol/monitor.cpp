#include "protocol/monitor.h"

#include <array>
#include <thread>

#include "protocol/timeouts.h"

namespace lumetra {

namespace {

constexpr int LF = 0x0A;
constexpr int CR = 0x0D;

std::string Hex8(std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

// One handshake attempt: wake bytes, "N#", then the search for LF CR in the reply.
bool ConnectAttempt(TIOObject& io) {
    static constexpr std::uint8_t wake[] = {0x80, 0x80, 0x23};
    io.Write(wake, sizeof wake);
    std::this_thread::sleep_for(WakePause);
    SendString(io, "N#");
    std::this_thread::sleep_for(ModePause);

    // A peer that chatters without ever sending LF CR would otherwise hold an attempt forever.
    int bytesRead = 0;
    const std::int64_t limit = DeadlineAfter(HandshakeAttemptLimit);
    // The next reply byte, or -1 on a timeout or once the attempt has had its share of bytes
    // or of time.
    auto next = [&]() -> std::int32_t {
        if (bytesRead == HandshakeAttemptBytes || DeadlinePassed(limit)) {
            return -1;
        }
        const std::int32_t byte = io.ReadByte(MonitorReplyTimeout);
        if (byte >= 0) {
            ++bytesRead;
        }
        return byte;
    };

    std::int32_t byte = next();
    for (;;) {
        while (byte != LF) {
            if (byte < 0) {
                return false;
            }
            byte = next();
        }
        byte = next();
        if (byte == CR) {
            return true;
        }
        if (byte < 0) {
            return false;
        }
        // The byte after an LF that is not CR is dropped, even when it is another LF.
        byte = next();
    }
}

}  // namespace

std::string WriteWordCommand(std::uint32_t address, std::uint32_t value) {
    return "W" + Hex8(address) + "," + Hex8(value) + "#";
}

std::string ReadWordCommand(std::uint32_t address) {
    return "w" + Hex8(address) + ",4#";
}

std::string ReceiveFileCommand(std::uint32_t address, std::uint32_t length) {
    return "S" + Hex8(address) + "," + Hex8(length) + "#";
}

std::string GoCommand(std::uint32_t address) {
    return "G" + Hex8(address) + "#";
}

bool ConnectMonitor(TIOObject& io, const std::function<bool(int attempt)>& beforeAttempt) {
    for (int attempt = 1; attempt <= ConnectAttempts; ++attempt) {
        if (beforeAttempt && !beforeAttempt(attempt)) {
            return false;
        }
        if (ConnectAttempt(io)) {
            return true;
        }
    }
    return false;
}

bool PrepareDevice(TIOObject& io) {
    struct RegisterWrite {
        std::uint32_t address, value;
    };
    // First the flash controller's command register, with the word the loader itself issues
    // after its last page (key 0x5A, argument 1, command 0x0B); then registers written blind.
    static constexpr std::array<RegisterWrite, 5> writes = {{
        {0xFFFFFF64, 0x5A00010B},
        {0xFFFFFF60, 0x00000100},
        {0xFFFFF124, 0xFFFFFFFF},
        {0xFFFFF080, 0x00000000},
        {0xFFFFF128, 0x00000004},
    }};
    for (const RegisterWrite& write : writes) {
        SendString(io, WriteWordCommand(write.address, write.value));
    }
    SendString(io, ReadWordCommand(0xFFFFF84C));
    std::uint8_t word[4];
    if (io.Read(word, sizeof word, MonitorReplyTimeout) != 4) {
        return false;
    }
    SendString(io, WriteWordCommand(0xFFFFF844, 0x00010000));
    return true;
}

}  // namespace lumetra
