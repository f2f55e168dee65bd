#include "cli/output/download_end.h"

#include <cmath>
#include <cstdio>

#include "diagnosis/exit_status.h"
#include "diagnosis/latency_hint.h"
#include "utils/json_text.h"
#include "utils/translate.h"

namespace lumetra {

std::vector<Saying> ErrorLines(const Diagnosis& diagnosis) {
    std::vector<Saying> lines;
    if (!diagnosis.Headline.empty()) {
        const Saying headline = diagnosis.SaidHeadline();
        const SpeakingIn reader(ReaderLanguage());
        lines.push_back(
            {Tr("error: {message}", {{"message", headline.Local}}), "error: " + headline.English});
    }
    for (std::size_t i = 0; i < diagnosis.Lines.size(); ++i) {
        lines.push_back(diagnosis.Said(i));
    }
    return lines;
}

double JsonSeconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

std::string SentLine(const DownloadResult& result) {
    return TrPlural("sent in {seconds} second", "sent in {seconds} seconds",
                    static_cast<std::uint64_t>(result.Seconds),
                    {{"seconds", std::to_string(result.Seconds)}});
}

nlohmann::ordered_json JsonEnd(const CliObserver& observer, const std::string& outcome, int status,
                               const std::optional<DownloadResult>& result,
                               const std::string& sha256) {
    const auto rounded = JsonSeconds;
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
    if (const std::string text = observer.WindowText(); !text.empty()) {
        end["text"] = text;
    }
    end["elapsed"] = rounded(observer.Elapsed());
    std::vector<std::string> said = observer.Said();
    // A download says how long it took; a read, its own status.
    if (status == Success) {
        const SpeakingIn records{Language()};
        said.push_back(result ? SentLine(*result) : observer.Status());
    }
    end["messages"] = said;
    return end;
}

void Conclude(CliObserver& observer, const Diagnosis& diagnosis,
              const std::optional<DownloadResult>& result, bool json, bool elapsedLine,
              const std::string& sha256) {
    observer.FinishProgress(result && result->Outcome == DownloadOutcome::Interrupted);
    for (const Saying& line : ErrorLines(diagnosis)) {
        observer.Say(line);
    }
    if (result && result->Stream) {
        for (const Saying& line : InBoth([&] {
                 return LatencyHint(result->Stream->Late, observer.Port(),
                                    LatencySourceOf(observer.Port()));
             })) {
            observer.Say(line);
        }
    }
    if (diagnosis.Status == Success && elapsedLine && result) {
        std::printf("%s\n", SentLine(*result).c_str());
    }
    if (json) {
        const auto end = JsonEnd(observer, diagnosis.Outcome, diagnosis.Status, result, sha256);
        std::printf("%s\n", JsonLine(end).c_str());
        std::fflush(stdout);
    }
}

}  // namespace lumetra
