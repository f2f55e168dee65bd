#include "link/io_object.h"

#include <utility>

#include "link/io_platform.h"

namespace lumetra {

namespace {
LinkTraceSink traceSink = nullptr;
thread_local OpenFailure lastOpenFailure;

constexpr std::int32_t DrainChunk = 100;
}  // namespace

// The drain of Close needs the kind's Read, which is gone once the base destructor runs:
// each kind closes in its own destructor, and this one only releases what might be left.
TIOObject::~TIOObject() {
    ReleaseHandle();
}

bool TIOObject::IsOpen() {
    return Handle != 0 && Handle != -1;
}

void TIOObject::Write(const void* buffer, std::int32_t count) {
    const auto* position = static_cast<const std::uint8_t*>(buffer);
    // A short write moves on by what was taken: with pieces of at most 4096, 10000 bytes can go as
    // 4096, 4096 and 1808.
    while (count > 0 && IsOpen()) {
        const std::int32_t written = platform::WriteSome(Handle, position, count);
        if (written < 0) {
            Close();
            return;
        }
        platform::Trace(TraceDirection::Sent, position, written);
        position += written;
        count -= written;
    }
}

void TIOObject::WriteByte(std::uint8_t value) {
    Write(&value, 1);
}

std::int32_t TIOObject::ReadByte(Timeout timeout) {
    std::uint8_t byte = 0;
    return Read(&byte, 1, timeout) == 1 ? byte : -1;
}

void TIOObject::Close() {
    if (Handle == 0) {
        return;
    }
    std::uint8_t scratch[DrainChunk];
    const std::int64_t limit = DeadlineAfter(DrainLimit);
    // Ends at the first read that brings nothing, or at the limit if the peer keeps sending.
    while (Read(scratch, DrainChunk, DrainReadTimeout) != 0 && !DeadlinePassed(limit)) {
    }
    // Tested again because a failed read during the drain has already released the handle.
    if (IsOpen()) {
        platform::CloseHandle(Handle);
    }
    Handle = 0;
}

void TIOObject::ReleaseHandle() {
    if (IsOpen()) {
        platform::CloseHandle(Handle);
    }
    Handle = 0;
}

void SendString(TIOObject& link, const std::string& text) {
    link.Write(text.data(), static_cast<std::int32_t>(text.size()));
}

OpenFailure LastOpenFailure() {
    return lastOpenFailure;
}

int LastOpenError() {
    return lastOpenFailure.Error;
}

void SetLinkTrace(LinkTraceSink sink) {
    traceSink = sink;
}

namespace platform {

void SetLastOpenError(int error) {
    lastOpenFailure = {error, {}};
}

void SetLastOpenFailure(OpenFailure failure) {
    lastOpenFailure = std::move(failure);
}

void Trace(TraceDirection direction, const std::uint8_t* bytes, std::int32_t count) {
    if (traceSink != nullptr && count > 0) {
        traceSink(direction, bytes, count);
    }
}

}  // namespace platform
}  // namespace lumetra
