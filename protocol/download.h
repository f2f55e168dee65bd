// The whole download: file check, link, monitor handshake, loader upload, page stream.
#pragma once

#include "ui/download_hooks.h"

namespace lumetra {

// Which step ended the download. The window shows every outcome itself through the hooks
// and ignores this; the command line turns it into its exit status.
enum class DownloadOutcome {
    Done,             // every page sent; the elapsed time is in the status line
    Busy,             // a download was already running: nothing done
    FileMissing,      // "Can not find the file"
    ImageSize,        // the loader cannot take the image whole: refused before the link
    PortUnavailable,  // "Error, cound not connect to calculator"
    MonitorSilent,    // "Unable to connect"
    PrepareFailed,    // the register read came back short (no message)
    UploadFailed,     // the loader upload failed (XModem's own message)
    StreamFailed,     // the page stream failed (its own message)
};

// Runs one download to its end. Controls are enabled again, Busy cleared and the link closed
// and freed however it ends. An image file that cannot be read raises std::runtime_error
// (after that clean-up), for the front end's standard error report.
DownloadOutcome RunDownload(TDownloadHooks& hooks);

}  // namespace lumetra
