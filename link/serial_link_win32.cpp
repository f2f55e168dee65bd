#include "link/io_platform.h"
#include "link/read_loop.h"
#include "link/serial_link.h"
#include "link/win32_handle.h"

namespace lumetra {

namespace {

// Sets the line and its time limits; 0, or the Windows error of the call that refused them.
DWORD ConfigureLine(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        return ::GetLastError();
    }
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // The 32-bit word of bit-fields is exactly 1: binary mode only. No parity check, no
    // CTS/DSR/XON flow control, DTR and RTS off, zero bytes kept, no abort on errors.
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 0;
    dcb.fDummy2 = 0;
    // A port that refuses them would pass every byte at the wrong speed or framing.
    if (!::SetCommState(port, &dcb)) {
        return ::GetLastError();
    }

    COMMTIMEOUTS timeouts{};
    if (!::GetCommTimeouts(port, &timeouts)) {
        return ::GetLastError();
    }
    // A read returns at once with what is waiting, else waits up to SerialFirstByteWait (in
    // milliseconds, 10) for a first byte.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(SerialFirstByteWait.count());
    // A write returns after WriteStall with what the port took by then: a port that takes
    // nothing in that time (a stalled adapter, a line held by flow control it was told not to
    // use) fails the write rather than block it for good. Every write of the protocol is a
    // few hundred bytes, well inside it at the line rate.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant =
        static_cast<DWORD>(std::chrono::milliseconds(WriteStall).count());
    if (!::SetCommTimeouts(port, &timeouts)) {
        return ::GetLastError();
    }

    // Bytes a previous session left unread must not pass for the monitor's answer.
    ::PurgeComm(port, PURGE_RXCLEAR);
    return 0;
}

// A serial port's platform read, under the COMMTIMEOUTS above: returns at once with what is
// waiting, else waits up to SerialFirstByteWait for the first byte.
class SerialReader final : public PlatformReader {
  public:
    explicit SerialReader(HANDLE port) : port_(port) {}

    PlatformRead ReadSome(std::uint8_t* into, std::int32_t count) override {
        DWORD got = 0;
        if (!::ReadFile(port_, into, ReadSize(count), &got, nullptr)) {
            return {.failed = true};
        }
        return {.got = static_cast<std::int32_t>(got)};
    }

    // The wait is inside ReadSome.
    void WaitForBytes(const ReadDeadline&, std::int32_t) override {}

  private:
    HANDLE port_;

    // How many bytes to ask for: what is waiting (up to the count), or one when nothing is.
    // Asking for more than is waiting makes some drivers wait longer.
    DWORD ReadSize(std::int32_t remaining) const {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(port_, &errors, &status) || status.cbInQue == 0) {
            return 1;
        }
        return status.cbInQue < static_cast<DWORD>(remaining) ? status.cbInQue
                                                              : static_cast<DWORD>(remaining);
    }
};

}  // namespace

TRS232IO::~TRS232IO() {
    Close();
}

bool TRS232IO::Open(const std::string& name) {
    if (name.empty() || IsOpen()) {
        return IsOpen();
    }
    const std::string path = "\\\\.\\" + SerialPortName(name);
    const HANDLE port = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    Handle = FromWin32(port);
    if (port == INVALID_HANDLE_VALUE) {
        platform::SetLastOpenError(static_cast<int>(::GetLastError()));
        return false;
    }
    // "\\.\" + a name with a path in it reaches files and volumes too: the line settings
    // and the protocol's bytes are for a character device only, never for a file.
    if (::GetFileType(port) != FILE_TYPE_CHAR) {
        ::CloseHandle(port);
        Handle = FromWin32(INVALID_HANDLE_VALUE);
        platform::SetLastOpenError(ERROR_BAD_DEVICE);
        return false;
    }
    if (const DWORD error = ConfigureLine(port); error != 0) {
        ::CloseHandle(port);
        Handle = FromWin32(INVALID_HANDLE_VALUE);
        platform::SetLastOpenError(static_cast<int>(error));
        return false;
    }
    platform::SetLastOpenError(0);
    return IsOpen();
}

std::int32_t TRS232IO::Read(void* buffer, std::int32_t count, Timeout timeout) {
    SerialReader reader(ToWin32(Handle));
    return TimedRead(buffer, count, timeout, SerialReadRules, reader);
}

std::string SerialPortName(const std::string& name) {
    std::string port = name;
    if (port.rfind("\\\\.\\", 0) == 0) {
        port.erase(0, 4);
    }
    if (!port.empty() && port.back() == ':') {
        port.pop_back();
    }
    return port;
}

bool SamePortName(const std::string& a, const std::string& b) {
    return SameTextIgnoringCase(SerialPortName(a), SerialPortName(b));
}

}  // namespace lumetra
