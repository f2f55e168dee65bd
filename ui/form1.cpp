#include "ui/form1.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "diagnosis/diagnosis.h"
#include "link/pipe_link.h"
#include "protocol/monitor.h"
#include "settings/history_format.h"

namespace lumetra {

namespace {

const std::string Section = "window";

// The index of the item equal to `name` (whole name, letter case ignored), or -1.
int IndexOfItem(TComboBoxControl& box, const std::string& name) {
    for (int i = 0; i < box.Count(); ++i) {
        if (SameTextIgnoringCase(box.Item(i), name)) {
            return i;
        }
    }
    return -1;
}

bool ListHolds(const TStringList& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return SameTextIgnoringCase(entry, name); });
}

TStringList Items(TComboBoxControl& box) {
    TStringList items;
    for (int i = 0; i < box.Count(); ++i) {
        items.push_back(box.Item(i));
    }
    return items;
}

}  // namespace

TForm1::TForm1(const TForm1Controls& controls, TForm1Services services)
    : C(controls), Services(std::move(services)) {}

void TForm1::ReportError(const std::exception& error) {
    C.Application.ShowErrorReport(error.what());
}

void TForm1::FormCreate() {
    try {
        Settings = Services.CreateSettingsStore(SettingsKey);
        // Each value is applied before the next is read, so a value that cannot be read
        // leaves the window as far as it was set up.
        C.Window.SetTop(Settings->ReadInteger(Section, "top", C.Window.Top()));
        C.Window.SetWidth(Settings->ReadInteger(Section, "width", C.Window.Width()));
        C.Window.SetLeft(Settings->ReadInteger(Section, "left", C.Window.Left()));
        C.Window.SetHeight(Settings->ReadInteger(Section, "height", C.Window.Height()));
        C.ComboBox4.SetItems(HistoryFromText(Settings->ReadString(Section, "osdownloaded", "")));
        C.ComboBox4.SetText(Settings->ReadString(Section, "lastosdownloaded", ""));
        PortRestored = false;
        Busy = false;
    } catch (const std::exception& error) {
        ReportError(error);
    }
}

void TForm1::Timer1Timer() {
    try {
        RefreshPorts();
    } catch (const std::exception& error) {
        // A cause that persists fails every second; one report on the screen is enough.
        if (RefreshReportShown) {
            return;
        }
        RefreshReportShown = true;
        ReportError(error);
        RefreshReportShown = false;
    }
}

void TForm1::RefreshPorts() {
    if (Busy) {
        return;
    }
    const TStringList fresh = Services.GetPortList();
    // Remove what vanished in place, append what is new: the list is never sorted, so a port
    // keeps its place and one that comes back goes last.
    for (int i = 0; i < C.ComboBox1.Count();) {
        if (ListHolds(fresh, C.ComboBox1.Item(i))) {
            ++i;
        } else {
            C.ComboBox1.Delete(i);
        }
    }
    for (const std::string& name : fresh) {
        if (IndexOfItem(C.ComboBox1, name) < 0) {
            C.ComboBox1.Append(name);
        }
    }
    // Set before the read: the restore is tried once per run, even when the read fails. A
    // window whose store FormClose has released is on its way out and restores nothing.
    if (!PortRestored) {
        PortRestored = true;
        if (Settings) {
            C.ComboBox1.SetItemIndex(
                IndexOfItem(C.ComboBox1, Settings->ReadString(Section, "com", "")));
        }
    }
    ComboBox1Change();
}

void TForm1::ComboBox1Change() {
    C.Button15.SetEnabled(!C.ComboBox1.Text().empty());
}

void TForm1::Button1Click() {
    C.Window.Close();
}

void TForm1::Button14Click() {
    if (std::optional<std::string> chosen = C.OpenDialog1.Execute("*.bin")) {
        C.ComboBox4.SetText(*chosen);
    }
}

void TForm1::FileDropped(const std::string& path) {
    if (AcceptsDroppedFile()) {
        C.ComboBox4.SetText(path);
    }
}

void TForm1::Button15Click() {
    // A window that was closed during a download starts no other: it ends with that one.
    if (Busy || EndAfterDownload) {
        return;
    }
    try {
        RunDownload();
    } catch (const std::exception& error) {
        ReportError(error);
    }
    if (EndAfterDownload) {
        C.Application.Terminate();
    }
}

bool TForm1::CloseRequest() {
    try {
        FormClose();
    } catch (const std::exception& error) {
        ReportError(error);
        return false;
    }
    if (Busy) {
        EndAfterDownload = true;
        return false;
    }
    C.Application.Terminate();
    return true;
}

void TForm1::FormClose() {
    // A second close during a download finds the store released: everything was saved then.
    if (!Settings) {
        return;
    }
    Settings->WriteInteger(Section, "top", C.Window.Top());
    Settings->WriteInteger(Section, "width", C.Window.Width());
    Settings->WriteInteger(Section, "left", C.Window.Left());
    Settings->WriteInteger(Section, "height", C.Window.Height());
    Settings->WriteString(Section, "osdownloaded", HistoryToText(Items(C.ComboBox4)));
    Settings->WriteString(Section, "lastosdownloaded", C.ComboBox4.Text());
    Settings->WriteString(Section, "com", C.ComboBox1.Text());
    Settings.reset();
}

void TForm1::RunDownload() {
    Busy = true;
    SetControlsEnabled(false);
    // However the download ends (an exception included) the window is free again; the
    // download has closed and emptied the link slot by then. A download that did not send the
    // image leaves no time and no bar behind, that would read as sent once its box is gone;
    // the failure's lines stay on the status line's details until the next download.
    struct Unlock {
        TForm1& Form;
        bool Sent = false;
        ~Unlock() {
            if (Sent) {
                Form.C.ProgressBar3.SetPosition(Form.ProgressMax);
            } else {
                Form.C.Label33.SetCaption(Tr(FailedStatus));
                Form.C.ProgressBar3.SetPosition(0);
                Form.C.Label33.SetDetails(Form.FailureDetails);
            }
            Form.Busy = false;
            Form.SetControlsEnabled(true);
            Form.C.Button15.SetFocus();
        }
    } unlock{*this};
    Reports.Request = {C.ComboBox1.Text(), C.ComboBox4.Text()};
    // What the window showed of the last download goes at once: nothing reads as sent, or as
    // failed, while this one starts.
    FailureDetails.clear();
    C.Label33.SetDetails("");
    C.Label33.SetCaption("opening " + Reports.Request.PortName);
    C.ProgressBar3.SetPosition(0);
    const DownloadResult result =
        Runner.Run([this] { return Services.DownloadImage(Reports.Request, Reports, IO); });
    unlock.Sent = result.Outcome == DownloadOutcome::Done;
}

void TForm1::ShowProgress(const TDownloadProgress& progress) {
    if (progress.Max) {
        ProgressMax = *progress.Max;
        C.ProgressBar3.SetMax(ProgressMax);
    }
    if (progress.Position) {
        C.ProgressBar3.SetPosition(*progress.Position);
    }
    if (progress.Status) {
        C.Label33.SetCaption(*progress.Status);
    }
}

void TForm1::SetControlsEnabled(bool enabled) {
    C.ComboBox1.SetEnabled(enabled);
    C.Button1.SetEnabled(enabled);
    C.Button14.SetEnabled(enabled);
    C.Button15.SetEnabled(enabled);
    C.ComboBox4.SetEnabled(enabled);
}

void TForm1::TDownloadReports::SetStatus(const std::string& text) {
    Form.Runner.SetStatus(text);
}

void TForm1::TDownloadReports::SetProgressMax(std::int32_t max) {
    Form.Runner.SetMax(max);
}

void TForm1::TDownloadReports::SetProgressPosition(std::int32_t position) {
    Form.Runner.SetPosition(position);
}

void TForm1::TDownloadReports::PhaseStarted(DownloadPhase phase, int attempt) {
    switch (phase) {
        case DownloadPhase::WakingMonitor:
            SetStatus(Tr("waking the calculator (attempt {attempt} of {attempts})",
                         {{"attempt", std::to_string(attempt)},
                          {"attempts", std::to_string(ConnectAttempts)}}));
            break;
        case DownloadPhase::PreparingDevice:
            SetStatus(Tr("preparing the calculator"));
            break;
        case DownloadPhase::UploadingLoader:
            SetStatus(Tr("uploading the flash loader"));
            break;
        case DownloadPhase::StreamingPages:
            SetStatus(Tr("starting the flash loader"));
            break;
        case DownloadPhase::StartingReader:
        case DownloadPhase::ReadingWords:
            // Steps of reading the flash back, which the window does not do.
            break;
    }
}

void TForm1::TDownloadReports::ShowMessageBox(const std::string& text, const std::string& caption) {
    const Language reader = ReaderLanguage();
    const std::string shown = Translated(text, reader);
    Form.Runner.OnWindowThread([&] {
        Form.FailureDetails = shown;
        Form.C.Application.MessageBox(shown, Translated(caption, reader), "");
    });
}

void TForm1::TDownloadReports::ShowFailure(const std::string& text, const std::string& caption,
                                           const DownloadResult& failure) {
    // Here, on the download's thread: the open's own error is this thread's.
    const std::string cause = CauseOf(failure);
    const Language reader = ReaderLanguage();
    const std::string shown = Translated(text, reader);
    Form.Runner.OnWindowThread([&] {
        Form.FailureDetails = cause.empty() ? shown : shown + "\n" + cause;
        Form.C.Application.MessageBox(shown, Translated(caption, reader), cause);
    });
}

std::string TForm1::TDownloadReports::CauseOf(const DownloadResult& failure) {
    if (failure.Outcome == DownloadOutcome::FileMissing && Request.ImagePath.empty()) {
        return Tr(
            "the file box is empty: type the image's path, choose it with Browse or drop it "
            "on the window");
    }
    // The open's own error, on this thread, before anything else has opened a file.
    FlashFacts facts = GatherFacts(FrontEnd::Window, failure, Request.PortName, Request.ImagePath,
                                   LastOpenFailure());
    // A lost pipe that the window's port list still shows has its emulator: it turned us away.
    if (facts.EmulatorPipe && failure.PortLost) {
        try {
            facts.PipeServed = ListHolds(Form.Services.GetPortList(), facts.Port);
        } catch (const std::exception&) {
            facts.PipeServed = false;
        }
    }
    std::string cause;
    for (const std::string& line : Diagnose(failure, facts).Lines) {
        cause += (cause.empty() ? "" : "\n") + line;
    }
    return cause;
}

// The most recently used file goes last; only a download that got a link moves it.
void TForm1::TDownloadReports::LinkOpened() {
    Form.Runner.OnWindowThread([this] {
        TComboBoxControl& history = Form.C.ComboBox4;
        const std::string file = history.Text();
        const int index = IndexOfItem(history, file);
        if (index >= 0) {
            history.Delete(index);
        }
        history.Append(file);
    });
}

}  // namespace lumetra
