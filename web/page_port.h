// What the download core in the page's worker asks of the page: its serial port and its
// window. Implemented in JavaScript (page_port.js); each call runs on the worker's thread, and
// those that wait for the page block it in Atomics.wait, never in a loop.
#pragma once

#include <cstdint>

extern "C" {

// Opens the serial port the person chose at 115,200 8N1; 1 once it is open, 0 when it cannot be.
int lumetra_port_open();
// Hands the bytes to the port's writer; `count`, or -1 when the port has failed.
std::int32_t lumetra_port_write(const std::uint8_t* bytes, std::int32_t count);
// Takes up to `count` bytes that have arrived, without waiting: how many, or -1 once the port
// has failed and nothing is left to take.
std::int32_t lumetra_port_take(std::uint8_t* buffer, std::int32_t count);
// Sleeps until bytes arrive after the last take, the port fails, or `milliseconds` pass.
void lumetra_port_wait(double milliseconds);
// Lets the port go; the page closes it.
void lumetra_port_close();

void lumetra_page_status(const char* text);
void lumetra_page_progress_max(std::int32_t max);
void lumetra_page_progress_position(std::int32_t position);
// A message for the page's modal dialog, shown once the download has ended; `cause` is what
// goes under the text, its lines apart, or empty; the three again in English, for the page's log.
// `error` marks the report of an error raised in the download rather than one of the protocol's
// own messages.
void lumetra_page_message(const char* text, const char* caption, const char* cause,
                          const char* englishText, const char* englishCaption,
                          const char* englishCause, int error);
void lumetra_page_link_opened();
// A step of the download begins (DownloadPhase's number); `attempt` counts from 1.
void lumetra_page_phase(int phase, int attempt);
}
