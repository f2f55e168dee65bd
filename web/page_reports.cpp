#include "web/page_reports.h"

#include "web/page_port.h"

namespace lumetra {

void TPageReports::SetStatus(const std::string& text) {
    lumetra_page_status(text.c_str());
}

void TPageReports::SetProgressMax(std::int32_t max) {
    lumetra_page_progress_max(max);
}

void TPageReports::SetProgressPosition(std::int32_t position) {
    lumetra_page_progress_position(position);
}

void TPageReports::ShowMessageBox(const std::string& text, const std::string& caption) {
    lumetra_page_message(text.c_str(), caption.c_str(), 0);
}

void TPageReports::LinkOpened() {
    lumetra_page_link_opened();
}

void TPageReports::PhaseStarted(DownloadPhase phase, int attempt) {
    lumetra_page_phase(static_cast<int>(phase), attempt);
}

void TPageReports::ShowCause(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        lumetra_page_cause(line.c_str());
    }
}

void TPageReports::ShowErrorReport(const std::string& text) {
    lumetra_page_message(text.c_str(), "Lumetra", 1);
}

}  // namespace lumetra
