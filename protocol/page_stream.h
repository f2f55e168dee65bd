// The host's half of the page exchange with the running flash loader.
#pragma once

#include "link/io_object.h"
#include "protocol/download_observer.h"
#include "utils/utils.h"

namespace lumetra {

// Waits for the loader's 'C', then sends the image in 256-byte pages (the last one zero-filled),
// each followed by the XOR of its bytes, and waits up to a second for 'Y' (next page) or any
// other answer (the same page again). Shows progress and "sent n/mKB", and pumps the front
// end's messages once per page.
// True when every page was taken or the loader fell silent after the last one, which is how it
// ends a download; false after showing "Unable to init XModem" or "timeout waiting for ACK".
bool SendFlashImage(TIOObject& io, DownloadObserver& observer, TAB image);

}  // namespace lumetra
