/*
 * Ends a download's output in a fixed order: the progress display is closed, the verdict's lines
 * are said through the observer, then the status line or the JSON object goes to standard output.
 * JsonEnd takes its messages from what the observer has said, so the verdict's lines have to be
 * said before it is called.
 */
#include "cli/conclusion.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/json_text.h"

namespace lumetra {

std::string JsonEnd(const TerminalObserver& observer, const std::string& outcome, int status,
                    const std::optional<DownloadResult>& result) {
    // Held in a local vector: the status added on success does not reach the observer.
    std::vector<std::string> said = observer.Said();
    if (status == Success) {
        said.push_back(observer.Status());
    }
    std::string messages;
    for (const std::string& line : said) {
        messages += (messages.empty() ? "" : ",") + JsonQuote(line);
    }
    std::string pages;
    // Without a stream result the key is left out, which a reader can tell from a count of 0.
    if (result && result->Stream) {
        pages = ",\"pages_written\":" + std::to_string(result->Stream->PagesTaken);
    }
    const std::string port =
        observer.InFleet() ? "\"port\":" + JsonQuote(observer.Port()) + "," : "";
    char elapsed[40];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", observer.Elapsed());
    return "{" + port + "\"event\":\"end\",\"outcome\":" + JsonQuote(outcome) +
           ",\"status\":" + std::to_string(status) + pages + ",\"elapsed\":" + elapsed +
           ",\"messages\":[" + messages + "]}";
}

void Conclude(TerminalObserver& observer, const Verdict& verdict, bool json, bool quiet,
              const std::optional<DownloadResult>& result) {
    observer.FinishProgress(result && result->Outcome == DownloadOutcome::Interrupted);
    for (const std::string& line : verdict.Lines) {
        observer.Say(line);
    }
    if (verdict.Status == Success && !json && !quiet && !observer.InFleet()) {
        std::printf("%s\n", observer.Status().c_str());
    }
    if (json) {
        std::printf("%s\n", JsonEnd(observer, verdict.Outcome, verdict.Status, result).c_str());
        // Hands the object over at once even when standard output is a pipe.
        std::fflush(stdout);
    }
}

}  // namespace lumetra
