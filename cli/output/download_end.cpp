#include "cli/output/download_end.h"

#include <cmath>
#include <cstdio>

#include "cli/ports/port_catalog.h"
#include "diagnosis/exit_status.h"
#include "diagnosis/latency_hint.h"
#include "diagnosis/modem_probe.h"
#include "link/pipe_link.h"
#include "utils/json_text.h"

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

nlohmann::ordered_json JsonEnd(const CliObserver& observer, const std::string& outcome, int status,
                               const std::optional<DownloadResult>& result,
                               const std::string& sha256) {
    // Three decimals, as people read seconds and milliseconds.
    const auto rounded = [](double value) { return std::round(value * 1000) / 1000; };
    nlohmann::ordered_json end;
    if (!observer.JsonTag().empty()) {
        end["port"] = observer.Port();
    }
    end["event"] = "end";
    end["outcome"] = outcome;
    end["status"] = status;
    if (result && result->Stream) {
        end["pages_written"] = result->Stream->PagesTaken;
        if (result->Stream->Late.Replies > 0) {
            const LatencyFigures figures = FiguresOf(result->Stream->Late);
            end["late_answers"] = {{"replies", figures.Replies},
                                   {"mean_ms", rounded(figures.MeanMs)},
                                   {"seconds", rounded(figures.Seconds)},
                                   {"hint", figures.Late}};
        }
    }
    end["sha256"] = sha256.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(sha256);
    end["elapsed"] = rounded(observer.Elapsed());
    std::vector<std::string> said = observer.Said();
    if (status == Success) {
        said.push_back(observer.Status());
    }
    end["messages"] = said;
    return end;
}

void Conclude(CliObserver& observer, const Diagnosis& diagnosis,
              const std::optional<DownloadResult>& result, bool json, bool elapsedLine,
              const std::string& sha256) {
    observer.FinishProgress(result && result->Outcome == DownloadOutcome::Interrupted);
    for (std::size_t i = 0; i < diagnosis.Lines.size(); ++i) {
        observer.Say(diagnosis.Said(i));
    }
    if (result && result->Stream) {
        for (const Saying& line : InBoth([&] {
                 return LatencyHint(result->Stream->Late, observer.Port(),
                                    LatencySourceOf(observer.Port()));
             })) {
            observer.Say(line);
        }
    }
    if (diagnosis.Status == Success && elapsedLine) {
        std::printf("%s\n", observer.Status().c_str());
    }
    if (json) {
        const auto end = JsonEnd(observer, diagnosis.Outcome, diagnosis.Status, result, sha256);
        std::printf("%s\n", JsonLine(end).c_str());
        std::fflush(stdout);
    }
}

}  // namespace lumetra
