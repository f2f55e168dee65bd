#include "web/page_reports.h"

#include <utility>
#include <vector>

#include "diagnosis/diagnosis.h"
#include "protocol/download.h"
#include "utils/translate.h"
#include "web/page_port.h"

namespace lumetra {

namespace {

// Why the download failed and what to do, a line each. The page has said why an image of the
// wrong size was not taken when it was picked, and shows what to check after a calculator that
// never answered; an image the page could not hand to the core was picked and is gone since.
std::vector<std::string> CauseLines(const DownloadResult& failure, const std::string& portName,
                                    bool imageGiven) {
    switch (failure.Outcome) {
        case DownloadOutcome::FileMissing:
            if (imageGiven) {
                return {
                    Tr("the image could no longer be read since it was chosen: choose it again")};
            }
            return {Tr("no image is chosen: drop the image on the page, or choose it with Browse")};
        case DownloadOutcome::ImageSize:
            return {};
        case DownloadOutcome::MonitorSilent:
            if (!failure.PortLost) {
                return {};
            }
            break;
        default:
            break;
    }
    return Diagnose(failure, GatherFacts(FrontEnd::Page, failure, portName, "")).Lines;
}

// The lines apart, in the reader's language and in English.
Saying Joined(const std::vector<Saying>& lines) {
    Saying text;
    for (const Saying& line : lines) {
        text.Local += (text.Local.empty() ? "" : "\n") + line.Local;
        text.English += (text.English.empty() ? "" : "\n") + line.English;
    }
    return text;
}

// A message for the page: `text` and `caption` as the download made them, in English, shown in
// the reader's language; the log keeps the English.
void SendMessage(const std::string& text, const std::string& caption, const Saying& cause,
                 bool error) {
    const Language reader = ReaderLanguage();
    lumetra_page_message(Translated(text, reader).c_str(), Translated(caption, reader).c_str(),
                         cause.Local.c_str(), text.c_str(), caption.c_str(), cause.English.c_str(),
                         error ? 1 : 0);
}

}  // namespace

TPageReports::TPageReports(std::string portName, bool imageGiven)
    : PortName(std::move(portName)), ImageGiven(imageGiven) {}

void TPageReports::SetStatus(const std::string& text) {
    lumetra_page_status(text.c_str());
}

void TPageReports::SetProgressMax(std::int32_t max) {
    lumetra_page_progress_max(max);
}

void TPageReports::SetProgressPosition(std::int32_t position) {
    lumetra_page_progress_position(position);
}

// The download's own messages are English; the page shows them in its reader's language.
void TPageReports::ShowMessageBox(const std::string& text, const std::string& caption) {
    SendMessage(text, caption, {}, false);
}

void TPageReports::ShowFailure(const std::string& text, const std::string& caption,
                               const DownloadResult& failure) {
    SendMessage(text, caption,
                Joined(InBoth([&] { return CauseLines(failure, PortName, ImageGiven); })), false);
}

void TPageReports::ShowReadFailure(const ReadResult& result) {
    if (result.End == ReadEnd::MonitorSilent) {
        DownloadResult silent(DownloadOutcome::MonitorSilent);
        silent.PortLost = result.PortLost;
        ShowFailure(N_("Unable to connect"), N_("Error"), silent);
        return;
    }
    const Saying cause = Joined(InBoth([&] {
        return DiagnoseRead(result, GatherFacts(FrontEnd::Page, DownloadOutcome::MonitorSilent,
                                                PortName, ""))
            .Lines;
    }));
    SendMessage(N_("The flash could not be read"), N_("Error"), cause, false);
}

void TPageReports::LinkOpened() {
    lumetra_page_link_opened();
}

// Only the enumerator's number crosses to the page, so reordering DownloadPhase changes what the
// page receives.
void TPageReports::PhaseStarted(DownloadPhase phase, int attempt) {
    lumetra_page_phase(static_cast<int>(phase), attempt);
}

void TPageReports::ShowErrorReport(const std::string& text) {
    lumetra_page_message(text.c_str(), "Lumetra", "", text.c_str(), "Lumetra", "", 1);
}

}  // namespace lumetra
