// download_bench: lumetra-cli against lumetra-sim over a pty and a pipe, paced at 115,200 baud
// and unpaced, and the host's own figures: glyph sets, port refresh, window start-up. Prints one
// table, and with --results writes it with the date and the commit.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "bench/download_case.h"
#include "bench/host_cases.h"
#include "bench/line_model.h"
#include "bench/stats.h"
#include "bench/workspace.h"
#include "link/io_object.h"
#include "support/sample_image.h"
#include "utils/utils.h"

using namespace lumetra;
using namespace lumetra::bench;
namespace fs = std::filesystem;

namespace {

// 131072 bytes in 512 pages make 256 bytes a page; the per-page figures divide by Pages, so the
// two must change together.
constexpr std::size_t ImageSize = 131072;
constexpr int Pages = 512;
// The three numbers are baud, programming time in ms and adapter latency in ms; baud 0 stands for
// the unpaced line.
constexpr LineSettings Paced{115200, 0, 0};
constexpr LineSettings PacedSlowDevice{115200, 5, 16};
constexpr LineSettings Unpaced{0, 0, 0};
constexpr Transport Transports[] = {Transport::Pty, Transport::Pipe};

struct Options {
    bool quick = false;
    int pacedRuns = 3;
    std::string results;
    std::string commit = "unknown";
};

struct Row {
    std::string what, link, measured, goal, verdict;
};

// The run's settings and pipes live in the workspace and nowhere else, and the window's
// figures are taken offscreen.
void UseWorkspace(const fs::path& root) {
    // XDG_RUNTIME_DIR is meant to be accessible to its owner alone, hence the permissions. The
    // variables must be set before anything that reads them starts.
    fs::create_directory(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::create_directory(root / "config");
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Judges the median alone, so one slow run among several does not miss the goal; a median equal to
// the goal holds. The goal is in the unit of the samples, before any scaling for display.
std::string Verdict(const Spread& spread, double goal) {
    return spread.median <= goal ? "holds" : "**missed**";
}

// Runs the cases in turn and collects their table rows. Each download goes through Download, which
// also keeps its peak memory for MemoryRows, and the headline call of PacedRows writes the
// summary. Summary therefore has nothing to give until Run has finished.
class Bench {
  public:
    Bench(const Options& options, const fs::path& work)
        : options_(options), work_(work), image_(lumetra::test::SampleImageBytes(ImageSize)) {
        // The temporary stream closes at the end of the statement, so the image is written out
        // before lumetra-cli opens the file.
        std::ofstream(imagePath_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()),
                   static_cast<std::streamsize>(image_.size()));
    }

    std::vector<Row> Run() {
        std::vector<Row> rows;
        if (!options_.quick) {
            PacedRows(Paced, "paced 115,200 baud, programming 0 ms", Headline::Yes, rows);
            PacedRows(PacedSlowDevice, "paced, programming 5 ms, adapter latency 16 ms",
                      Headline::No, rows);
        }
        UnpacedRows(rows);
        HostRows(rows);
        // Last, because it needs the peaks that the paced and unpaced downloads leave in peakMiB_.
        MemoryRows(rows);
        return rows;
    }

    // The headline figures in a sentence; empty without paced downloads.
    const std::string& Summary() const { return summary_; }

  private:
    DownloadFigures Download(Transport transport, const LineSettings& line, const char* label,
                             int run, int runs) {
        // TimeDownload throws on a failed download, which ends the whole benchmark; no figures of
        // a broken run reach a median.
        const DownloadFigures figures = TimeDownload(LUMETRA_CLI_PATH, LUMETRA_SIM_PATH, transport,
                                                     line, imagePath_, image_, work_);
        std::fprintf(stderr, "%s, %s, run %d/%d: %.3f s, processor %.3f s, %ld KiB\n", label,
                     TransportName(transport), run + 1, runs, figures.wallSeconds,
                     figures.cpuSeconds, figures.peakKiB);
        peakMiB_[transport].push_back(static_cast<double>(figures.peakKiB) / 1024);
        return figures;
    }

    // The headline case also gives the processor share and the summary.
    enum class Headline { No, Yes };

    // Runs one paced setting on both links and adds a row for each with T / M, the measured time
    // over the model's. The ratio is kept per run, so its minimum and maximum show how far the
    // runs differ.
    void PacedRows(const LineSettings& line, const std::string& what, Headline headline,
                   std::vector<Row>& rows) {
        const double model = ModelSeconds(line);
        std::map<Transport, std::vector<double>> ratio, wall, processor;
        // Alternating the links spreads the machine's noise over both.
        for (int run = 0; run < options_.pacedRuns; ++run) {
            for (const Transport transport : Transports) {
                const DownloadFigures figures =
                    Download(transport, line, what.c_str(), run, options_.pacedRuns);
                ratio[transport].push_back(figures.wallSeconds / model);
                wall[transport].push_back(figures.wallSeconds);
                // The share is taken per run: 0.15 s of processor time in a 15 s download is 0.01,
                // shown as 1 %.
                processor[transport].push_back(figures.cpuSeconds / figures.wallSeconds);
            }
        }
        for (const Transport transport : Transports) {
            const Spread ratios = SpreadOf(ratio[transport]);
            const Spread walls = SpreadOf(wall[transport]);
            // The excess over the model is given in two units: 0.0512 s reads as 51 ms and, over
            // 512 pages, as 100 µs a page. It is negative when the median is below M.
            rows.push_back({what + ": T / M, M = " + Number(model, 3) + " s",
                            TransportName(transport),
                            Format(ratios, 3) + "; T " + Format(walls, 2) + " s, T − M " +
                                Number((walls.median - model) * 1000, 0) + " ms (" +
                                Number((walls.median - model) * 1e6 / Pages, 0) + " µs a page)",
                            "≤ 1.02", Verdict(ratios, 1.02)});
        }
        if (headline == Headline::No) {
            return;
        }
        summary_ = "A 131,072-byte image at 115,200 baud takes";
        // A byte takes 10 bits on the wire with its start and stop bits, so 115200 baud carry
        // 11520 bytes a second. Both directions are added as if they did not overlap. The baud
        // must not be 0 here, which holds because the headline case is paced.
        const double wire = static_cast<double>(HostBytes + DeviceBytes) * 10 / line.baud;
        for (const Transport transport : Transports) {
            const double seconds = SpreadOf(wall[transport]).median;
            summary_ += std::string(transport == Transport::Pty ? " " : "; ") + Number(seconds, 2) +
                        " s over a " + TransportName(transport) + " (" + Number(seconds / wire, 3) +
                        " × the " + Number(wire, 2) + " s its bytes need on the wire, " +
                        Number(seconds / model, 3) + " × M)";
        }
        summary_ += ".\n";
        for (const Transport transport : Transports) {
            const Spread share = SpreadOf(processor[transport]);
            rows.push_back({"the same: processor time of lumetra-cli / T", TransportName(transport),
                            Format(share, 2, 100) + " %", "≤ 2 %", Verdict(share, 0.02)});
        }
    }

    void UnpacedRows(std::vector<Row>& rows) {
        const int runs = options_.quick ? 1 : 5;
        for (const Transport transport : Transports) {
            std::vector<double> lastPage, whole, hostPerPage;
            for (int run = 0; run < runs; ++run) {
                const DownloadFigures figures = Download(transport, Unpaced, "unpaced", run, runs);
                lastPage.push_back(figures.lastPageSeconds);
                whole.push_back(figures.wallSeconds);
                // The processor time of the whole download, start-up included, is spread over the
                // pages: 0.0512 s is 100 µs a page.
                hostPerPage.push_back(figures.cpuSeconds / Pages);
            }
            const Spread last = SpreadOf(lastPage);
            rows.push_back(
                {"unpaced: up to the last page's send; the whole", TransportName(transport),
                 Format(last, 3) + " s (" + Number(last.median * 1e6 / Pages, 0) + " µs a page); " +
                     Format(SpreadOf(whole), 3) + " s; host processor " +
                     Format(SpreadOf(hostPerPage), 0, 1e6) + " µs a page",
                 "report", "—"});
        }
    }

    void HostRows(std::vector<Row>& rows) {
        const int runs = options_.quick ? 1 : 5;
        std::fprintf(stderr, "window start-up, glyph sets, port refresh\n");
#ifdef LUMETRA_WINDOW_STARTUP_PATH
        // Both rows depend on a separate window program; where its path is not defined at build
        // time, the table simply lacks them.
        const WindowStartup startup = TimeWindowStartup(LUMETRA_WINDOW_STARTUP_PATH, runs);
        const Spread window = SpreadOf(startup.shown);
        // The samples are in seconds: 1e3 turns them into ms for display, while the goal is given
        // as 0.150.
        rows.push_back({"window start-up, offscreen: process start to the window shown", "",
                        Format(window, 1, 1e3) + " ms", "≤ 150 ms", Verdict(window, 0.150)});
        const Spread glyphs = SpreadOf(startup.glyphSets);
        rows.push_back({"glyph sets alone (InitGlyphSets at start-up)", "",
                        Format(glyphs, 2, 1e3) + " ms", "≤ 5 ms", Verdict(glyphs, 0.005)});
#endif
        const Spread refresh = SpreadOf(TimePortRefresh(runs, options_.quick ? 100 : 1000));
        rows.push_back({"port refresh: one GetPortList with 4 pipes", "",
                        Format(refresh, 3, 1e3) + " ms", "≤ 1 ms", Verdict(refresh, 0.001)});
    }

    void MemoryRows(std::vector<Row>& rows) {
        // By default each link has 11 peaks, 3 + 3 paced and 5 unpaced; with --quick it has just
        // 1.
        for (const Transport transport : Transports) {
            const Spread peak = SpreadOf(peakMiB_[transport]);
            rows.push_back({"memory: peak resident size of lumetra-cli, every download",
                            TransportName(transport), Format(peak, 1) + " MiB", "≤ 12 MiB",
                            Verdict(peak, 12)});
        }
    }

    // A reference: the Options object must outlive the Bench, as it does in main.
    const Options& options_;
    fs::path work_;
    std::vector<std::uint8_t> image_;
    // Built from work_, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path imagePath_ = work_ / "os.bin";
    std::map<Transport, std::vector<double>> peakMiB_;
    std::string summary_;
};

// 132144 as "132,144".
std::string Grouped(std::int64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so an insert does not shift the positions still to come: 1234567 gets
    // a comma at 4, then at 1, giving 1,234,567. The position is signed because for 45 it starts
    // at -1, which ends the loop at once.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

std::string Table(const std::vector<Row>& rows) {
    std::string table =
        "| case | link | measured: median (min–max) | goal | |\n|---|---|---|---|---|\n";
    // Cells go in unescaped, so their text must not contain a column bar or a line break.
    for (const Row& row : rows) {
        table += "| " + row.what + " | " + row.link + " | " + row.measured + " | " + row.goal +
                 " | " + row.verdict + " |\n";
    }
    return table;
}

void WriteResults(const Options& options, const std::string& text, const std::string& load) {
    const std::string date = MeasuredAt();
    std::ofstream out(options.results);
    out << "# Download benchmark: results\n\n"
        << "Measured " << date << " at commit " << options.commit << " by `scripts/bench` ("
        << "Release build), on " << ::sysconf(_SC_NPROCESSORS_ONLN)
        << " processors with a load average of " << load
        << " at the start. Paced downloads: " << options.pacedRuns
        << " runs on each link; the other figures: 5 runs.\n\n"
        << "M counts " << Grouped(HostBytes) << " bytes from the host and " << DeviceBytes
        << " from the device at 11,520 bytes a second, the handshake's 1 ms and 10 ms, the "
           "second of silence after the last page and the one drain read of Close (97.7 ms); "
           "the second paced case adds 5 ms + 16 ms per answered page and 16 ms per other "
           "awaited reply. How it is counted and where the time goes: [README.md](README.md).\n\n"
        << text;
    if (!out) {
        throw std::runtime_error("cannot write " + options.results);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Times whole downloads of lumetra-cli into lumetra-sim and the host's start-up "
        "and port refresh; prints a table of medians with min and max."};
    Options options;
    app.add_flag("--quick", options.quick,
                 "one unpaced download on each link and one run of each host figure (for CI)");
    // The range guarantees at least one paced run, so the spreads have a sample.
    app.add_option("--runs", options.pacedRuns, "paced downloads on each link")
        ->check(CLI::Range(1, 100));
    app.add_option("--results", options.results, "also write the table, dated, to this file");
    app.add_option("--commit", options.commit, "the commit measured, for --results");
    CLI11_PARSE(app, argc, argv);

    try {
        InitCrcTable();
        InitPerfFrequency();
        // Read before the downloads, so that the figure shows the machine's load without the
        // benchmark's own.
        const std::string load = LoadAverage();
        const Workspace workspace("bench");
        UseWorkspace(workspace.Root());
        Bench bench(options, workspace.Root());
        const std::string table = Table(bench.Run());
        const std::string text = bench.Summary().empty() ? table : bench.Summary() + "\n" + table;
        // Printed before the file is written, so a failing write does not lose the measured
        // figures.
        std::fputs(text.c_str(), stdout);
        if (!options.results.empty()) {
            WriteResults(options, text, load);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
