// The line settings of a serial port on POSIX, apart from its opening so that a port that
// refuses them can be shown to fail.
#pragma once

namespace lumetra {

// Makes the open terminal `fd` a raw 115200 8N1 line without flow control, drops what a
// previous session left unread and lowers DTR and RTS. Returns 0, or the errno of the step
// that failed: a port must not count as open without its line settings. A port without modem
// lines (a pseudo-terminal) has no DTR or RTS to lower, and a driver may refuse the
// low-latency request; neither is a failure.
int ConfigureSerialLine(int fd);

}  // namespace lumetra
