// The download's observer in the page: each report goes to the page as it happens.
#pragma once

#include <string>
#include <vector>

#include "protocol/download_observer.h"

namespace lumetra {

class TPageReports : public DownloadObserver {
  public:
    void SetStatus(const std::string& text) override;
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    // Blocks the worker until the person has dismissed the page's dialog.
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    // The page has a thread of its own that never waits for the download: nothing is pending
    // here.
    void ProcessMessages() override {}
    // The page moves the image to the end of its history.
    void LinkOpened() override;
    // The page keeps each step with its time for its log.
    void PhaseStarted(DownloadPhase phase, int attempt) override;

    // The lines under the download's last message that say why it failed and what to do.
    void ShowCause(const std::vector<std::string>& lines);

    // An error raised during the download, reported as the window's toolkit reports one: its
    // text under the program's title, marked as an error.
    void ShowErrorReport(const std::string& text);
};

}  // namespace lumetra
