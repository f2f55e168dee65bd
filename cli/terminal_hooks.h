// The download hooks of the command line: the choices come from the arguments, the reports
// go to the terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "ui/download_hooks.h"
#include "utils/utils.h"

namespace lumetra {

// Keeps the state of a download in memory and hands it to the download code through the hooks.
// SetControlsEnabled and ProcessMessages are empty, since a command line has no controls to grey
// out and no message loop to run.
class TerminalHooks : public TDownloadHooks {
public:
    enum class Progress { None, Bar, Lines };

    TerminalHooks(std::string port, std::string file, Progress progress);

    std::string PortName() override { return port_; }
    std::string FileName() override { return file_; }
    int HistoryIndexOf(const std::string& name) override;
    void HistoryRemove(int index) override;
    // Adds the name at the end without looking for a duplicate; the history is a plain member and
    // goes when this object does.
    void HistoryAppend(const std::string& name) override { history_.push_back(name); }
    bool Busy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    // Gives out the owning pointer itself, so the caller can set, replace or reset the link;
    // whatever it still holds is destroyed with this object.
    std::unique_ptr<TIOObject>& IO() override { return io_; }
    void SetControlsEnabled(bool) override {}
    void SetStatus(const std::string& text) override { status_ = text; }
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    void ProcessMessages() override {}

    // The reference shows the new text after the next SetStatus; copy it to keep the old one.
    const std::string& Status() const { return status_; }
    // Ends the progress display (a bar leaves its line).
    void FinishProgress();

private:
    void DrawBar(std::int32_t position, bool force);

    std::string port_, file_;
    Progress progress_;
    TStringList history_;
    bool busy_ = false;
    std::unique_ptr<TIOObject> io_;
    std::string status_;
    std::int32_t max_ = 0;
    std::chrono::steady_clock::time_point started_{}, lastDraw_{};
    bool barShown_ = false;
};

}  // namespace lumetra
