#include "cli/output/report_sink.h"

#include <cstdio>

#include "utils/terminal_text.h"
#include "utils/translate.h"

namespace lumetra {

namespace {

constexpr std::int32_t PagesPerLine = 64;

std::string ElapsedField(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "\"elapsed\":%.3f", seconds);
    return text;
}

void PrintJson(const std::string& tag, const std::string& fields, double elapsed) {
    // Nothing separates the tag from the fields, so a tag that is not empty must bring its own
    // trailing comma.
    std::printf("{%s%s,%s}\n", tag.c_str(), fields.c_str(), ElapsedField(elapsed).c_str());
    std::fflush(stdout);
}

}  // namespace

// A line may hold a port's or a file's name: shown, never obeyed by the terminal.
void StandardError::Print(const std::string& line) {
    std::fprintf(stderr, "%s\n", TerminalLines(line).c_str());
    std::fflush(stderr);
}

std::vector<std::string> StandardError::FirstCtrlCWarning() {
    return {Tr("warning: stopping now leaves the calculator without a working system; the download "
               "goes on"),
            Tr("press Ctrl-C again to stop after the current page")};
}

void LineSink::Step(const StepReport& step) {
    outlet_->Print(step.Text);
}

void LineSink::Page(const PageReport& page) {
    if (page.Done % PagesPerLine == 0 || page.Done == page.Total) {
        const SpeakingIn reader(ReaderLanguage());
        const TextArguments figures = {{"done", std::to_string(page.Done)},
                                       {"total", std::to_string(page.Total)},
                                       {"kb", std::to_string(page.Done / 4)},
                                       {"total_kb", std::to_string(page.Total / 4)}};
        outlet_->Print(page.Read ? Tr("read {done}/{total} pages ({kb}/{total_kb}KB)", figures)
                                 : Tr("sent {done}/{total} pages ({kb}/{total_kb}KB)", figures));
    }
}

void JsonSink::Step(const StepReport& step) {
    static const char* const names[] = {"waking",    "preparing",       "uploading-loader",
                                        "streaming", "starting-reader", "reading-words"};
    PrintJson(JsonTag(),
              "\"event\":\"phase\",\"phase\":\"" +
                  std::string(names[static_cast<int>(step.Phase)]) +
                  "\",\"attempt\":" + std::to_string(step.Attempt),
              step.Elapsed);
}

void JsonSink::Page(const PageReport& page) {
    PrintJson(JsonTag(),
              "\"event\":\"page\",\"page\":" + std::to_string(page.Done) + ",\"pages\":" +
                  std::to_string(page.Total) + ",\"bytes\":" + std::to_string(page.Done * 256) +
                  (page.Read ? ",\"read\":true" : ""),
              page.Elapsed);
}

}  // namespace lumetra
