#include "cli/output/download_end.h"

#include <cstdio>

#include "cli/output/json_text.h"
#include "cli/ports/port_catalog.h"
#include "diagnosis/exit_status.h"
#include "diagnosis/latency_hint.h"
#include "diagnosis/modem_probe.h"
#include "link/pipe_link.h"

namespace lumetra {

FlashFacts FactsOf(const DownloadResult& result, const std::string& port,
                   const std::string& imagePath, const OpenFailure& open, int interruptedStatus) {
    FlashFacts facts{port, imagePath, open, interruptedStatus};
    facts.EmulatorPipe = !IsSerialPortName(port);
    facts.PipeServed = facts.EmulatorPipe && result.PortLost && PipeIsServed(port);
    facts.ModemManagerProbes =
        result.Outcome == DownloadOutcome::StreamFailed && ModemManagerMayProbe(port);
    return facts;
}

std::string JsonEnd(const CliObserver& observer, const std::string& outcome, int status,
                    const std::optional<DownloadResult>& result, const std::string& sha256) {
    std::vector<std::string> said = observer.Said();
    if (status == Success) {
        said.push_back(observer.Status());
    }
    std::string messages;
    for (const std::string& line : said) {
        messages += (messages.empty() ? "" : ",") + JsonQuote(line);
    }
    std::string pages;
    if (result && result->Stream) {
        pages = ",\"pages_written\":" + std::to_string(result->Stream->PagesTaken);
    }
    std::string lateness;
    if (result && result->Stream && result->Stream->Late.Replies > 0) {
        const LatencyFigures figures = FiguresOf(result->Stream->Late);
        char text[160];
        std::snprintf(text, sizeof text,
                      ",\"late_answers\":{\"replies\":%d,\"mean_ms\":%.3f,\"seconds\":%.3f,"
                      "\"hint\":%s}",
                      static_cast<int>(figures.Replies), figures.MeanMs, figures.Seconds,
                      figures.Late ? "true" : "false");
        lateness = text;
    }
    char elapsed[40];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", observer.Elapsed());
    return "{" + observer.JsonTag() + "\"event\":\"end\",\"outcome\":" + JsonQuote(outcome) +
           ",\"status\":" + std::to_string(status) + pages + lateness +
           ",\"sha256\":" + (sha256.empty() ? "null" : JsonQuote(sha256)) +
           ",\"elapsed\":" + elapsed + ",\"messages\":[" + messages + "]}";
}

void Conclude(CliObserver& observer, const Diagnosis& diagnosis,
              const std::optional<DownloadResult>& result, bool json, bool elapsedLine,
              const std::string& sha256) {
    observer.FinishProgress(result && result->Outcome == DownloadOutcome::Interrupted);
    for (const std::string& line : diagnosis.Lines) {
        observer.Say(line);
    }
    if (result && result->Stream) {
        for (const std::string& line :
             LatencyHint(result->Stream->Late, observer.Port(), LatencySourceOf(observer.Port()))) {
            observer.Say(line);
        }
    }
    if (diagnosis.Status == Success && elapsedLine) {
        std::printf("%s\n", observer.Status().c_str());
    }
    if (json) {
        std::printf("%s\n",
                    JsonEnd(observer, diagnosis.Outcome, diagnosis.Status, result, sha256).c_str());
        std::fflush(stdout);
    }
}

}  // namespace lumetra
