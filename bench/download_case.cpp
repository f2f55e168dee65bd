/*
 * Times one download as two child processes: the simulator starts first and names its port, then
 * lumetra-cli flashes the image to that port. The host's stderr supplies the moment of the last
 * page and the points at which its memory is sampled. The figures are built after both programs
 * have ended with status 0 and CheckDevice has compared the flash and the report, so a failed
 * download throws and yields no time.
 */
#include "bench/download_case.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/child_process.h"

namespace lumetra::bench {

namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ReadText;
using Clock = ChildProcess::Clock;
using Stream = ChildProcess::Stream;

// lumetra-cli's progress line for the last page: it comes right after the page's check byte.
constexpr std::string_view LastPageLine = "sent 512/512 pages";
constexpr auto DownloadLimit = 120s;
constexpr auto EndLimit = 10s;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The simulator's verdict on what the host sent.
void CheckDevice(const std::filesystem::path& work, const std::vector<std::uint8_t>& image) {
    // Compared as whole strings, length included, so a short or padded flash fails too.
    if (ReadText(work / "flash.bin") != std::string(image.begin(), image.end())) {
        throw std::runtime_error("the simulated flash does not hold the image");
    }
    const nlohmann::json report = nlohmann::json::parse(ReadText(work / "report.json"));
    // With another count the model's time would belong to a different amount of traffic, and a
    // ratio to it would mean nothing.
    if (report["bytes_received"] != HostBytes) {
        throw std::runtime_error("the device received " + report["bytes_received"].dump() +
                                 " bytes; the line model counts " + std::to_string(HostBytes));
    }
    if (report["resets"] != 1 || !report["deviations"].empty()) {
        throw std::runtime_error("the device did not end as it should: " + report.dump(2));
    }
}

}  // namespace

const char* TransportName(Transport transport) {
    return transport == Transport::Pty ? "pty" : "pipe";
}

DownloadFigures TimeDownload(const std::string& cli, const std::string& sim, Transport transport,
                             const LineSettings& line, const std::filesystem::path& imagePath,
                             const std::vector<std::uint8_t>& image,
                             const std::filesystem::path& work) {
    std::vector<std::string> simArguments = {sim};
    if (transport == Transport::Pty) {
        simArguments.push_back("--pty");
    } else {
        simArguments.insert(simArguments.end(), {"--pipe", "QZ9"});
    }
    simArguments.insert(
        simArguments.end(),
        {"--once", "--baud", std::to_string(line.baud), "--program-ms",
         std::to_string(line.programMs), "--latency-ms", std::to_string(line.latencyMs),
         "--flash-out", work / "flash.bin", "--report", work / "report.json"});
    ChildProcess device(simArguments);
    const auto portLine = device.ReadLine(Stream::Out, Clock::now() + EndLimit);
    // rfind at position 0 is a prefix test. From "PORT /dev/pts/4" the substr(5) below then takes
    // "/dev/pts/4".
    if (!portLine || portLine->rfind("PORT ", 0) != 0) {
        throw std::runtime_error("lumetra-sim did not start: " +
                                 device.ReadRest(Stream::Err, Clock::now() + 1s));
    }

    ChildProcess host({cli, "flash", "--port", portLine->substr(5), imagePath});
    // Counted from the host's start, so starting the simulator uses up none of it.
    const Clock::time_point deadline = host.Started() + DownloadLimit;
    std::string errors;
    std::optional<Clock::time_point> lastPage;
    Clock::time_point at;
    long peakKiB = 0;
    // The loop ends at the stream's end or at the deadline; the checks after Wait decide whether
    // the download succeeded.
    while (const auto text = host.ReadLine(Stream::Err, deadline, &at)) {
        errors += *text + "\n";
        // Taken at every progress line; after the last page lumetra-cli only waits, drains
        // the line and ends.
        peakKiB = std::max(peakKiB, host.ResidentPeakKiB());
        if (text->rfind(LastPageLine, 0) == 0) {
            lastPage = at;
        }
    }
    // stderr can close before the process is gone, so the wait may run ten seconds beyond the
    // reading deadline.
    const auto hostEnd = host.Wait(deadline + EndLimit);
    if (!hostEnd || hostEnd->status != 0 || !lastPage) {
        throw std::runtime_error("lumetra-cli did not finish the download (" +
                                 std::string(TransportName(transport)) + "):\n" + errors);
    }
    // The device hangs up once the host has let go.
    const auto deviceEnd = device.Wait(Clock::now() + EndLimit);
    if (!deviceEnd || deviceEnd->status != 0) {
        throw std::runtime_error("lumetra-sim did not end cleanly after the download: " +
                                 device.ReadRest(Stream::Err, Clock::now() + 1s) +
                                 ReadText(work / "report.json"));
    }
    // The files are read after the simulator has ended, when it no longer writes to them.
    CheckDevice(work, image);

    DownloadFigures figures;
    // Both spans begin at the host's start, so lastPageSeconds includes lumetra-cli's own
    // start-up.
    figures.wallSeconds = SecondsBetween(host.Started(), hostEnd->at);
    figures.lastPageSeconds = SecondsBetween(host.Started(), *lastPage);
    figures.cpuSeconds = hostEnd->cpuSeconds;
    figures.peakKiB = peakKiB;
    return figures;
}

}  // namespace lumetra::bench
