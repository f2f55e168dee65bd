// The command line's view of a download: its reports go to the terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "protocol/download_observer.h"

namespace lumetra {

class TerminalObserver : public DownloadObserver {
public:
    enum class Progress { None, Bar, Lines };

    explicit TerminalObserver(Progress progress) : progress_(progress) {}

    void SetStatus(const std::string& text) override { status_ = text; }
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    void ProcessMessages() override {}
    void LinkOpened() override {}

    const std::string& Status() const { return status_; }
    // Ends the progress display (a bar leaves its line).
    void FinishProgress();

private:
    void DrawBar(std::int32_t position, bool force);

    Progress progress_;
    std::string status_;
    std::int32_t max_ = 0;
    std::chrono::steady_clock::time_point started_{}, lastDraw_{};
    bool barShown_ = false;
};

}  // namespace lumetra
