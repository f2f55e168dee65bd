// What a download reports while it runs. The window, the command line and the tests implement
// it; the download never sees more of its front end than this.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

struct DownloadResult;  // protocol/download.h

// The steps of a download, for a front end that shows them as they begin.
enum class DownloadPhase {
    WakingMonitor,    // one handshake attempt with the boot monitor
    PreparingDevice,  // the register writes and the register read
    UploadingLoader,  // the loader goes into the device's RAM; the flash is still untouched
    StreamingPages,   // the loader is about to start: from here on the flash is written
    StartingReader,   // our reading program goes into the device's RAM and is started
    ReadingWords,     // the reading program did not answer: the monitor's read-word reads
};

class DownloadObserver {
  public:
    virtual ~DownloadObserver() = default;

    // A one-line text that stays until the next one.
    virtual void SetStatus(const std::string& text) = 0;
    // The progress runs from 0 to the maximum, one step per page.
    virtual void SetProgressMax(std::int32_t max) = 0;
    virtual void SetProgressPosition(std::int32_t position) = 0;
    // Modal; a text, a caption, an OK button and no icon. Returns once dismissed. The text and
    // the caption are the download's own, in English, for the front end to show in its reader's
    // language (Translated).
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
    // The message box that ends a failed download, given with the result the download is about
    // to return, for a front end that says under the message what the cause is and what to
    // do. Without that, the message alone.
    virtual void ShowFailure(const std::string& text, const std::string& caption,
                             const DownloadResult& /*failure*/) {
        ShowMessageBox(text, caption);
    }
    // Once per page: the front end handles what is pending and returns without waiting for more.
    virtual void ProcessMessages() = 0;
    // The link to the port is open; nothing has been sent yet.
    virtual void LinkOpened() = 0;

    // A step begins; `attempt` counts the handshake's attempts from 1 and is 1 for the others.
    // The window shows no steps.
    virtual void PhaseStarted(DownloadPhase /*phase*/, int /*attempt*/) {}
    // Asked between the steps, before each handshake attempt, between the loader upload's waits
    // for the receiver and after each page's reply, never inside a page: true ends the download
    // there. A front end that is asked again after saying true must say true again.
    virtual bool StopRequested() { return false; }
};

}  // namespace lumetra
