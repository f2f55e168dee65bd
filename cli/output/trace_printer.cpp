/*
 * Gathers link traffic into one pending burst and prints it when the direction changes or
 * FlushTrace is called. StartTrace sets the stream and the time origin before it registers
 * OnTraffic, so the callback finds both ready. The last burst stays in memory until FlushTrace,
 * which therefore has to be called at the end.
 */
#include "cli/output/trace_printer.h"

#include <chrono>
#include <string>

#include "link/io_object.h"

namespace lumetra {

namespace {

struct Burst {
    std::FILE* out = nullptr;
    std::chrono::steady_clock::time_point origin;
    TraceDirection direction = TraceDirection::Sent;
    // When the burst's first bytes were reported, not when it is printed.
    double startMs = 0;
    std::string bytes;
};
Burst burst;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                     burst.origin)
        .count();
}

void Print() {
    if (burst.bytes.empty())
        return;
    std::string hex, text;
    for (unsigned char c : burst.bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", c);
        hex += pair;
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    }
    // Drops the space after the last pair; `hex` cannot be empty here, as an empty burst has
    // returned already.
    hex.pop_back();
    std::fprintf(burst.out, "%10.3f ms %s %4zu  %s  |%s|\n", burst.startMs,
                 burst.direction == TraceDirection::Sent ? ">>" : "<<", burst.bytes.size(),
                 hex.c_str(), text.c_str());
    burst.bytes.clear();
}

void OnTraffic(TraceDirection direction, const std::uint8_t* bytes, std::int32_t count) {
    if (direction != burst.direction) {
        // Prints before the new direction is stored, since Print labels the burst with the stored
        // one.
        Print();
        burst.direction = direction;
    }
    if (burst.bytes.empty())
        burst.startMs = NowMs();
    burst.bytes.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

}  // namespace

void StartTrace(std::FILE* out) {
    burst.out = out;
    burst.origin = std::chrono::steady_clock::now();
    SetLinkTrace(OnTraffic);
}

void FlushTrace() {
    if (burst.out != nullptr) {
        Print();
        std::fflush(burst.out);
    }
}

}  // namespace lumetra
