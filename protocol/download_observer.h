// What a download reports while it runs. The window, the command line and the tests implement
// it; the download never sees more of its front end than this.
#pragma once

#include <cstdint>
#include <string>

namespace lumetra {

class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;

    // A one-line text that stays until the next one.
    virtual void SetStatus(const std::string& text) = 0;
    // The progress runs from 0 to the maximum, one step per page.
    virtual void SetProgressMax(std::int32_t max) = 0;
    virtual void SetProgressPosition(std::int32_t position) = 0;
    // Modal; a text, a caption, an OK button and no icon. Returns once dismissed.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
    // Once per page: the front end handles what is pending and returns without waiting for more.
    virtual void ProcessMessages() = 0;
    // The link to the port is open; nothing has been sent yet.
    virtual void LinkOpened() = 0;
};

}  // namespace lumetra
