// The host's half of the page exchange with the running flash loader.
#pragma once

#include <cstdint>

#include "link/io_object.h"
#include "protocol/download_observer.h"
#include "protocol/reply_lateness.h"
#include "utils/utils.h"

namespace lumetra {

// How a page stream ended.
enum class StreamEnd {
    Sent,      // every page taken, or the loader silent after the last one: its normal end
    NoStart,   // no 'C' from the loader ("Unable to init XModem")
    NoAnswer,  // no answer to a page within a second ("timeout waiting for ACK")
    Refused,   // the same page refused ten times ("timeout waiting for ACK")
    Stopped,   // the observer asked to stop after a page's reply; nothing shown
};

struct StreamResult {
    StreamEnd End;
    // Pages the loader has programmed: those it answered 'Y', and the last one when Sent.
    // Pages go in order, so a page that failed is page PagesTaken, counted from 0.
    std::int32_t PagesTaken;
    ReplyLateness Late = {};
};

// Waits for the loader's 'C', then sends the image in 256-byte pages (the last one zero-filled),
// each followed by the XOR of its bytes, and waits up to a second for 'Y' (next page) or any
// other answer (the same page again). Shows progress and "sent n/mKB", and pumps the front
// end's messages once per page. Shows "Unable to init XModem" or "timeout waiting for ACK" when
// it fails. After each page's reply it asks the observer whether to stop, so that the loader is
// never left with part of a page. Measures how late the answers come.
StreamResult SendFlashImage(TIOObject& io, DownloadObserver& observer, TAB image);

}  // namespace lumetra
