// The download's observer in the page: each report goes to the page as it happens.
#pragma once

#include <string>

#include "protocol/download_observer.h"
#include "protocol/flash_read.h"

namespace lumetra {

class TPageReports : public DownloadObserver {
  public:
    // `portName` is how the page names the chosen port, as the lines under a failure name it;
    // `imageGiven` says whether the page handed the core an image.
    TPageReports(std::string portName, bool imageGiven);

    void SetStatus(const std::string& text) override;
    void SetProgressMax(std::int32_t max) override;
    void SetProgressPosition(std::int32_t position) override;
    // The page shows the message once the download has ended: the worker goes on to close the
    // link meanwhile instead of waiting for a person.
    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    // The message, and under it the lines that say why and what to do, as the command line
    // says them where they hold in a browser.
    void ShowFailure(const std::string& text, const std::string& caption,
                     const DownloadResult& failure) override;
    // The page has a thread of its own that never waits for the download: nothing is pending
    // here.
    void ProcessMessages() override {}
    // The page moves the image to the end of its history.
    void LinkOpened() override;
    // The page keeps each step with its time for its log.
    void PhaseStarted(DownloadPhase phase, int attempt) override;

    // A read of the flash that did not give it whole: the system's message, and under it why
    // and what to do, as the command line says them where they hold in a browser.
    void ShowReadFailure(const ReadResult& result);

    // An error raised during the download, reported as the window's toolkit reports one: its
    // text under the program's title, marked as an error.
    void ShowErrorReport(const std::string& text);

  private:
    std::string PortName;
    bool ImageGiven;
};

}  // namespace lumetra
