// The download window's logic: the port-list refresh, the Download rule, the file history,
// the busy flag, saving the settings on close, and the download hooks. It sees its controls
// only through ui/form1_controls.h, so every toolkit view shares it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/io_object.h"
#include "protocol/download.h"
#include "settings/settings_store.h"
#include "ui/download_thread.h"
#include "ui/form1_controls.h"
#include "utils/translate.h"

namespace lumetra {

// The port list is refreshed every second.
inline constexpr int Timer1Interval = 1000;
// The status line after a download that failed, whichever step it failed in (its error box has
// said why).
inline constexpr const char* FailedStatus = N_("download failed");

// Every control the logic touches. The labels "Connect to" and "File" have no logic.
struct TForm1Controls {
    TWindowControl& Window;
    TApplicationControl& Application;
    TComboBoxControl& ComboBox1;  // the port box
    TButtonControl& Button1;      // Close
    TButtonControl& Button15;     // Download
    TProgressBarControl& ProgressBar3;
    TComboBoxControl& ComboBox4;  // the file box; its items are the history
    TButtonControl& Button14;     // Browse
    TLabelControl& Label33;       // the status line
    TOpenDialogControl& OpenDialog1;
};

// The download the window runs (DownloadImage, or a stand-in in tests).
using DownloadFunction = std::function<DownloadResult(
    const DownloadRequest& request, DownloadObserver& observer, std::unique_ptr<TIOObject>& io)>;

// What the window takes from the rest of the program.
struct TForm1Services {
    std::function<TStringList()> GetPortList;
    std::function<std::unique_ptr<TSettingsStore>(const std::string& keyPath)> CreateSettingsStore;
    DownloadFunction DownloadImage;
};

// The real port list, settings store and download.
TForm1Services SystemServices();

class TForm1 {
  public:
    TForm1(const TForm1Controls& controls, TForm1Services services);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The event handlers. An error raised inside one ends it and is shown in the standard
    // error report; the refresh never has more than one report on the screen.
    void FormCreate();
    void Timer1Timer();
    void ComboBox1Change();
    void Button1Click();
    void Button14Click();
    void Button15Click();

    // A file dropped on the window goes into the file box, as if typed; the history is not
    // changed. Not while a download runs: the file box is locked then.
    bool AcceptsDroppedFile() const { return !Busy; }
    bool Downloading() const { return Busy; }
    // From a handler that runs during a download (the session ending): handles the window's
    // messages until the download has ended.
    void WaitForDownload() { Runner.WaitForEnd(); }
    void FileDropped(const std::string& path);

    // Every close request of the window comes here. Runs FormClose; returns true when the
    // window may go now (the application has then been asked to end). During a download the
    // window stays, and the program ends once the download has returned.
    bool CloseRequest();

    // Saves every setting and releases the store. Raises when a value cannot be written; the
    // store is then kept, so that a later close tries the whole save again.
    void FormClose();

  private:
    // Where the download reports, from its own thread: the status line (each step as it begins,
    // then the pages), the progress bar, the application's message box, and the file history
    // once the link is open. The window's thread handles its own messages meanwhile.
    class TDownloadReports final : public DownloadObserver {
      public:
        explicit TDownloadReports(TForm1& form) : Form(form) {}
        void SetStatus(const std::string& text) override;
        void SetProgressMax(std::int32_t max) override;
        void SetProgressPosition(std::int32_t position) override;
        void ShowMessageBox(const std::string& text, const std::string& caption) override;
        // The message with the lines lumetra-cli prints under it: the cause and what to do.
        void ShowFailure(const std::string& text, const std::string& caption,
                         const DownloadResult& failure) override;
        void ProcessMessages() override {}
        void LinkOpened() override;
        void PhaseStarted(DownloadPhase phase, int attempt) override;

        // The running download's port and file, as it was asked for.
        DownloadRequest Request;

      private:
        std::string CauseOf(const DownloadResult& failure);

        TForm1& Form;
    };

    // The Download button's work: the busy flag and the controls lock around one download, and
    // the status line's and the bar's last word after it.
    void RunDownload();
    void ShowProgress(const TDownloadProgress& progress);
    // Disables (or enables) port box, Close, Browse, Download and file box, in that order.
    void SetControlsEnabled(bool enabled);
    void RefreshPorts();
    void ReportError(const std::exception& error);

    TForm1Controls C;
    TForm1Services Services;
    TDownloadReports Reports{*this};
    TDownloadThread Runner{C.Application,
                           [this](const TDownloadProgress& progress) { ShowProgress(progress); }};
    // The bar's maximum as the download last set it.
    std::int32_t ProgressMax = 100;
    // The last failure's message and the lines under it, kept under the status line until the
    // next download.
    std::string FailureDetails;

    std::unique_ptr<TIOObject> IO;
    bool Busy = false;
    std::unique_ptr<TSettingsStore> Settings;
    bool PortRestored = false;

    // A close came while a download ran: the program ends once the download has returned.
    bool EndAfterDownload = false;
    // A report of the refresh is on the screen; ticks report nothing more meanwhile.
    bool RefreshReportShown = false;
};

}  // namespace lumetra
