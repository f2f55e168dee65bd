// The whole download: image check, link, monitor handshake, loader upload, page stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "link/io_object.h"
#include "protocol/download_observer.h"
#include "protocol/flash_read.h"
#include "protocol/page_stream.h"
#include "protocol/xmodem.h"

namespace lumetra {

// Opens the link to a port by its name: an open link, or nullptr when it cannot be opened.
using LinkFactory = std::function<std::unique_ptr<TIOObject>(const std::string& portName)>;

// What the person asked for.
struct DownloadRequest {
    std::string PortName;   // a serial port or an emulator pipe
    std::string ImagePath;  // the image file, as typed or chosen
    // Called once the image has passed its checks. A front end whose port is not reached by
    // name (a browser's serial port) brings its own link kind here.
    LinkFactory OpenLink = TIOObject::CreateLink;
    // The image as ReadImage gave it, when several downloads of one image share it: the file is
    // then neither checked nor read again. Empty: the download reads ImagePath itself.
    std::shared_ptr<const std::string> Image = nullptr;
    // Set: the whole flash is read first, in the same session (after the handshake, before a
    // register is written), and handed over here to be kept. The download goes on only once
    // the flash came whole and this returned true.
    std::function<bool(const std::string& flash)> Backup = nullptr;
};

// Which step ended the download. The window shows the outcomes through the observer and, after a
// failed download, says so on its status line; the command line turns it into its exit status.
enum class DownloadOutcome {
    Done,             // every page sent; the elapsed time is in the status line
    FileMissing,      // "Can not find the file"
    ImageSize,        // the loader cannot take the image whole: refused before the link
    PortUnavailable,  // "Error, cound not connect to calculator"
    MonitorSilent,    // "Unable to connect"
    PrepareFailed,    // "the device did not answer the register read"
    UploadFailed,     // the loader upload failed (XModem's own message)
    StreamFailed,     // the page stream failed (its own message)
    Interrupted,      // the observer asked to stop (no message)
    BackupFailed,     // the backup was not read whole, or not kept: nothing was written
};

// How the download ended, with what a front end needs to say why.
struct DownloadResult {
    // A bare outcome is a result with nothing more to tell.
    DownloadResult(DownloadOutcome outcome) : Outcome(outcome) {}

    DownloadOutcome Outcome;
    // A step with the device failed because the port itself failed (a read found it gone: the
    // cable was pulled, the emulator closed its pipe), not because nothing came in time.
    bool PortLost = false;
    // Set once the loader was started: how the page stream ended and the pages it took. An
    // interrupted download without it stopped before the loader, with the flash untouched.
    std::optional<StreamResult> Stream;
    // UploadFailed: how the loader upload ended.
    std::optional<XModemResult> Upload;
    // Whole seconds from the image's check to the end, as the status line says them.
    std::int64_t Seconds = 0;
    // BackupFailed: how the backup's read ended (Read: it came whole, but was not kept). Its
    // bytes are not kept here.
    std::optional<ReadResult> Backup;
};

// The image file exists but cannot be read; the text names the path and the system's reason.
class ImageReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The image's checks and reading, as a download does them before it opens the link: the bytes,
// or the outcome that refused them (FileMissing, ImageSize) once the observer has been told.
// A file that exists but cannot be read raises ImageReadError.
std::variant<std::string, DownloadOutcome> ReadImage(const std::string& path,
                                                     DownloadObserver& observer);

// Runs one download to its end. `io` is the caller's link slot: it holds the link from the
// moment it opens, and is closed (drain included) and emptied before this returns, however the
// download ends. An image file that cannot be read raises ImageReadError before the link
// opens; an exception of the observer's passes through after the link is closed.
//
// Nothing here is shared between calls: several downloads may run at once, one thread each,
// each with its own observer and slot.
DownloadResult DownloadImage(const DownloadRequest& request, DownloadObserver& observer,
                             std::unique_ptr<TIOObject>& io);

}  // namespace lumetra
