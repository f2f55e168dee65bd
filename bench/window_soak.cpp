// The window for hours: downloads in a row by the window (offscreen Qt, its real link, protocol
// and settings) into unpaced simulators, alternating a pseudo-terminal and an emulator pipe,
// every tenth into a device with a fault; then one simulator serving lumetra-cli hosts in a row.
// After each download it reads the open descriptors, threads and resident memory of this process
// and of the simulators. It prints them and, with --check, ends with status 1 when the
// descriptors or threads changed after the settling downloads, when the resident memory grew by
// more than the bound, or when a download did not end as it should.
#include <sys/types.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_figures.h"
#include "bench/workspace.h"
#include "link/io_object.h"
#include "support/child_process.h"
#include "support/sample_image.h"
#include "ui/form1.h"
#include "ui/qt/form1_window.h"
#include "utils/utils.h"

namespace fs = std::filesystem;
using namespace lumetra;
using lumetra::bench::Read;
using lumetra::bench::Series;
using lumetra::test::ChildOutputs;
using lumetra::test::ChildProcess;
using Clock = std::chrono::steady_clock;

namespace {

// A simulator on a pty (behind a link of a fixed name, which is then its port) or on a pipe.
class Simulator {
  public:
    Simulator(const std::string& port, const fs::path& work,
              const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv{LUMETRA_SIM_PATH};
        if (port.front() == '/') {
            argv.insert(argv.end(), {"--pty", "--link", port});
        } else {
            argv.insert(argv.end(), {"--pipe", port});
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ChildProcess>(argv, ChildOutputs{.err = work / "sim.err"});
        const auto line =
            process_->ReadLine(ChildProcess::Stream::Out, Clock::now() + std::chrono::seconds(20));
        if (!line || line->rfind("PORT ", 0) != 0) {
            std::fprintf(stderr, "the simulator did not start\n");
            std::exit(2);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator() {
        if (process_->Running()) {
            process_->Signal(SIGTERM);
        }
        process_->Wait(Clock::now() + std::chrono::seconds(10));
    }
    std::string Pid() const { return std::to_string(process_->Pid()); }

  private:
    std::unique_ptr<ChildProcess> process_;
};

// Runs the event loop until `ready` holds or `ms` have passed.
bool WaitFor(const std::function<bool()>& ready, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        ::usleep(5000);
    }
    return true;
}

// The window and what it showed: it picks a port as a person does and presses Download; every
// message box is answered and counted.
class Window {
  public:
    explicit Window(TForm1Services services) : window_(std::move(services), [] {}) {
        window_.show();
        answer_.setInterval(20);
        QObject::connect(&answer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
                ++messages_;
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer_.start();
    }

    // Downloads into `port`; true when it ended as expected: sent, or with a message for a
    // device with a fault.
    bool Download(const std::string& port, bool fault) {
        auto* ports = window_.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        auto* download = window_.findChild<QPushButton*>(QStringLiteral("Button15"));
        const QString name = QString::fromStdString(port);
        if (!WaitFor([&] { return ports->findText(name) >= 0; }, 5000)) {
            std::fprintf(stderr, "%s is not listed\n", port.c_str());
            return false;
        }
        const int index = ports->findText(name);
        ports->setCurrentIndex(index);
        Q_EMIT ports->activated(index);
        const int before = messages_;
        download->click();
        const bool sent = window_.findChild<QLabel*>(QStringLiteral("Label33"))
                              ->text()
                              .startsWith(QStringLiteral("sent in "));
        return fault ? messages_ > before : sent && messages_ == before;
    }

  private:
    TForm1Window window_;
    QTimer answer_;
    int messages_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int downloads = 200;
    int simHosts = 200;
    int settle = 10;
    double rssGrowthMiB = 1;
    bool check = false;
    CLI::App app("The window and the simulator through many downloads in a row");
    app.add_option("--downloads", downloads, "downloads by the window")
        ->check(CLI::Range(1, 100000));
    app.add_option("--sim-hosts", simHosts, "then lumetra-cli hosts for one simulator (0: none)")
        ->check(CLI::Range(0, 100000));
    app.add_option("--settle", settle, "downloads before the figures must stay")
        ->check(CLI::Range(1, 100000));
    app.add_option("--rss-growth-mib", rssGrowthMiB, "resident memory allowed to grow after that");
    app.add_flag("--check", check, "status 1 when a figure grew or a download went wrong");
    CLI11_PARSE(app, argc, argv);

    InitCrcTable();
    InitPerfFrequency();
    const lumetra::bench::Workspace workspace("soak");
    const fs::path& work = workspace.Root();
    const fs::path runtime = work / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::ofstream(work / "os.bin", std::ios::binary) << lumetra::test::SampleImage();
    const std::string pty = (work / "ttySoak").string();
    const std::string ptyFault = (work / "ttySoakFault").string();
    const long rssGrowthKiB = static_cast<long>(rssGrowthMiB * 1024);
    bool good = true;

    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetra"));
    // The image the window downloads, as a person left it.
    CreateSettingsStore(SettingsKey)
        ->WriteString("window", "lastosdownloaded", (work / "os.bin").string());
    TForm1Services services = SystemServices();
    services.GetPortList = [&] {
        TStringList ports = TIOObject::GetPortList();
        for (const std::string& link : {pty, ptyFault}) {
            if (fs::exists(link)) {
                ports.push_back(link);
            }
        }
        return ports;
    };

    // The window's downloads: the two simulators serve every download without a fault; a fault
    // comes from a simulator of its own, started for that download.
    const char* const faults[] = {"hangup-after-page=100", "short-word", "corrupt-page=7:10",
                                  "killed-after-page=100"};
    {
        Simulator ptySim(pty, work);
        Simulator pipeSim("QZ42", work);
        Window window(services);
        Series self("window", settle), ptySeries("lumetra-sim on the pty", settle / 2),
            pipeSeries("lumetra-sim on the pipe", settle / 2);
        int unexpected = 0;
        int faulty = 0;
        const auto start = Clock::now();
        for (int i = 0; i < downloads; ++i) {
            const bool onPty = i % 2 == 0;
            bool ended = false;
            if (i % 10 == 9) {
                const std::string port = onPty ? ptyFault : "QZ43";
                Simulator faultSim(port, work, {"--fault", faults[faulty++ % std::size(faults)]});
                ended = window.Download(port, true);
            } else {
                ended = window.Download(onPty ? pty : "QZ42", false);
            }
            unexpected += ended ? 0 : 1;
            // The pool's threads end with their work, and their descriptors with them.
            QThreadPool::globalInstance()->waitForDone();
            self.Add(Read("self"));
            // The simulator that served the download before this one: it has long seen its host
            // hang up, which the other one may not have yet.
            if (i > 0) {
                (onPty ? pipeSeries : ptySeries).Add(Read(onPty ? pipeSim.Pid() : ptySim.Pid()));
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf(
            "window: %d downloads (%d into a device with a fault) in %.1f s, %d ended "
            "otherwise than expected\n",
            downloads, faulty, seconds, unexpected);
        good = self.Report(rssGrowthKiB) && good;
        good = ptySeries.Report(rssGrowthKiB) && good;
        good = pipeSeries.Report(rssGrowthKiB) && good;
        good = good && unexpected == 0;
    }

    // One simulator and many hosts, each a lumetra-cli run of its own.
    if (simHosts > 0) {
        Simulator sim("QZ44", work);
        Series series("lumetra-sim serving lumetra-cli", settle);
        int failed = 0;
        const auto start = Clock::now();
        for (int i = 0; i < simHosts; ++i) {
            ChildProcess cli({LUMETRA_CLI_PATH, "flash", "--quiet", "--port", "QZ44",
                              (work / "os.bin").string()},
                             {.out = work / "cli.out", .err = work / "cli.err"});
            const auto end = cli.Wait(Clock::now() + std::chrono::seconds(30));
            failed += end && end->status == 0 ? 0 : 1;
            // The simulator sees its host hang up a moment after the host has ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            series.Add(Read(sim.Pid()));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("lumetra-sim: %d hosts in %.1f s, %d failed\n", simHosts, seconds, failed);
        good = series.Report(rssGrowthKiB) && good;
        good = good && failed == 0;
    }

    std::printf("%s\n", good ? "steady" : "NOT steady");
    return check && !good ? 1 : 0;
}
