// What the download code may see of its front end: the user's choices, the link slot,
// and the places it reports to. The window, the command line and the tests implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/io_object.h"

namespace lumetra {

class TDownloadHooks {
public:
    virtual ~TDownloadHooks() = default;

    virtual std::string PortName() = 0;
    virtual std::string FileName() = 0;

    // The file history: index of the entry equal to `name` (case ignored), or -1.
    virtual int HistoryIndexOf(const std::string& name) = 0;
    virtual void HistoryRemove(int index) = 0;
    virtual void HistoryAppend(const std::string& name) = 0;

    virtual bool Busy() = 0;
    virtual void SetBusy(bool busy) = 0;

    // The link of the running download, owned by the front end; empty otherwise.
    virtual std::unique_ptr<TIOObject>& IO() = 0;

    // Disables (or enables) port box, Close, Browse, Download and file box, in that order.
    virtual void SetControlsEnabled(bool enabled) = 0;

    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgressMax(std::int32_t max) = 0;
    virtual void SetProgressPosition(std::int32_t position) = 0;

    // Modal; a text, a caption, an OK button and no icon. Returns once dismissed.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
    // Handles every pending window message and returns without waiting for more.
    virtual void ProcessMessages() = 0;
};

}  // namespace lumetra
