// The boot monitor in the device's ROM: its command texts, the wake-up handshake and the
// register preparation that comes before the flash loader is uploaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/io_object.h"
#include "protocol/limits.h"

namespace lumetra {

// Command texts: a letter, fields of 8 upper-case hex digits, "#"; no line end.
std::string WriteWordCommand(std::uint32_t address, std::uint32_t value);     // "W" a "," v "#"
std::string ReadWordCommand(std::uint32_t address);                           // "w" a ",4#"
std::string ReceiveFileCommand(std::uint32_t address, std::uint32_t length);  // "S" a "," n "#"
std::string GoCommand(std::uint32_t address);                                 // "G" a "#"

// Wakes the monitor and switches it to its mode "N": up to three attempts, each one satisfied
// by an LF directly followed by a CR anywhere in the reply. True once that pair has arrived.
// `beforeAttempt`, when given, hears each attempt's number (from 1) before it begins and ends
// the handshake by returning false.
bool ConnectMonitor(TIOObject& io, const std::function<bool(int attempt)>& beforeAttempt = {});

// Writes the device registers the loader relies on and reads one back (4 raw bytes, discarded).
// False when that read comes back short; the last register is then left alone.
bool PrepareDevice(TIOObject& io);

}  // namespace lumetra
