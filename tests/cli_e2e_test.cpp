// lumetra-cli against lumetra-sim, a calculator that checks every byte and can misbehave in
// each of the ways a real one does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link/io_object.h"
#include "support/child_process.h"
#include "support/pipe_folder.h"

using namespace lumetra;
using namespace lumetra::test;
using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = ChildProcess::Clock;
namespace fs = std::filesystem;

namespace {

enum class Transport { Pty, Pipe };

struct Row {
    const char* name;
    std::vector<std::string> faults;
    std::size_t imageSize;
    int exitStatus;
    const char* message;  // the error line expected on standard error; "" for none at all
    double minSeconds, maxSeconds;
    bool deviceStays = true;  // false: the device goes away with the link
};

const Row rows[] = {
    {"Whole", {}, 131072, 0, "", 0, 8},
    {"ShortestImage", {}, 130817, 0, "", 0, 8},
    {"SilentDevice", {"silent"}, 131072, 4, "error: Unable to connect", 2.9, 5},
    {"MonitorSilentTwice", {"monitor-silent=2"}, 131072, 0, "", 1.9, 10},
    {"NoiseBeforeLfCr", {"noise"}, 131072, 0, "", 0, 8},
    {"ShortRegisterRead",
     {"short-word"},
     131072,
     4,
     "error: the device did not answer the register read",
     0.9,
     3},
    {"NoXModemStart", {"no-c"}, 131072, 5, "error: Unable to init XModem", 4.9, 8},
    {"NaksWithinBound", {"nak-block=2:9"}, 131072, 0, "", 0, 8},
    {"NaksBeyondBound", {"nak-block=2:10"}, 131072, 5, "error: timeout waiting for ACK", 0, 4},
    {"FinalNak", {"final-nak"}, 131072, 5, "error: timeout waiting for final ACK", 0, 4},
    {"CorruptedPage", {"corrupt-page=7:3"}, 131072, 0, "", 0, 8},
    {"HangUpMidStream",
     {"hangup-after-page=100"},
     131072,
     6,
     "error: timeout waiting for ACK",
     0,
     4,
     false},
    {"StallMidStream",
     {"stall-after-page=100"},
     131072,
     6,
     "error: timeout waiting for ACK",
     0.9,
     5},
    {"WrongImageSize", {}, 1000, 2, "error: The image must be 130817 to 131072 bytes", 0, 2},
};

std::vector<std::uint8_t> SampleImage(std::size_t size) {
    std::vector<std::uint8_t> image(size);
    std::uint32_t state = 0x2545F491u;
    for (auto& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return image;
}

// The rows by name, in gtest's messages.
void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::Pty ? "Pty" : "Pipe");
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class CliDownload : public ::testing::TestWithParam<std::tuple<Transport, Row>> {
  protected:
    // The simulator's pipes, and every file of the test.
    PipeFolder folder_;
    const fs::path& dir_ = folder_.Root();
};

TEST_P(CliDownload, EndsWithTheRightMessageStatusAndFlash) {
    const auto& [transport, row] = GetParam();
    const auto image = SampleImage(row.imageSize);
    std::ofstream(dir_ / "os.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    std::vector<std::string> simArgs = {"--flash-out", (dir_ / "flash.bin").string(), "--report",
                                        (dir_ / "report.json").string()};
    if (transport == Transport::Pty) {
        simArgs.insert(simArgs.begin(), "--pty");
    } else {
        simArgs.insert(simArgs.begin(), {"--pipe", "QZ07"});
    }
    for (const auto& fault : row.faults)
        simArgs.insert(simArgs.end(), {"--fault", fault});
    simArgs.insert(simArgs.begin(), LUMETRA_SIM_PATH);
    ChildProcess sim(simArgs, {.err = dir_ / "sim.err"});
    const std::string portLine =
        sim.ReadLine(ChildProcess::Stream::Out, Clock::now() + 20s).value_or("");
    ASSERT_EQ(portLine.rfind("PORT ", 0), 0u) << portLine << ReadText(dir_ / "sim.err");
    const std::string port = portLine.substr(5);

    ChildProcess cli({LUMETRA_CLI_PATH, "flash", "--port", port, (dir_ / "os.bin").string()},
                     {.out = dir_ / "cli.out", .err = dir_ / "cli.err"});
    const auto end = cli.Wait(cli.Started() + 30s);
    ASSERT_TRUE(end.has_value()) << "lumetra-cli did not end";
    const double seconds = std::chrono::duration<double>(end->at - cli.Started()).count();
    const std::string errors = ReadText(dir_ / "cli.err");

    EXPECT_EQ(end->status, row.exitStatus) << errors;
    if (*row.message == '\0') {
        EXPECT_EQ(errors.find("error:"), std::string::npos) << errors;
    } else {
        EXPECT_NE(errors.find(std::string(row.message) + "\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("error:"), errors.rfind("error:")) << "one message: " << errors;
    }
    EXPECT_GE(seconds, row.minSeconds);
    EXPECT_LE(seconds, row.maxSeconds);

    // The port is free again at once.
    if (row.deviceStays) {
        const auto reopen = Clock::now();
        EXPECT_NE(TIOObject::CreateLink(port), nullptr) << "the port is still held";
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - reopen).count(), 0.5);
        sim.Signal(SIGTERM);
    }
    ASSERT_TRUE(sim.Wait(Clock::now() + 10s).has_value()) << "the simulator did not end";

    std::ifstream reportFile(dir_ / "report.json");
    ASSERT_TRUE(reportFile.good()) << ReadText(dir_ / "sim.err");
    const json report = json::parse(reportFile);
    EXPECT_EQ(report["deviations"], json::array()) << report["deviations"].dump(1);

    if (row.exitStatus == 0) {
        EXPECT_NE(ReadText(dir_ / "cli.out").find("sent in "), std::string::npos);
        auto expected = image;
        expected.resize(131072, 0);  // the last page goes out filled with zeros
        const std::string flash = ReadText(dir_ / "flash.bin");
        EXPECT_TRUE(flash == std::string(expected.begin(), expected.end()))
            << "the flash differs from the image";
        EXPECT_EQ(report["page_commands"]["count"], 512) << "a resent page is programmed once";
        EXPECT_EQ(report["resets"], 1);
    }
    if (row.imageSize != 131072 && row.exitStatus != 0) {
        EXPECT_EQ(report["bytes_received"], 0) << "refused before anything was sent";
    }
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<Transport, Row>>& info) {
    return std::string(std::get<0>(info.param) == Transport::Pty ? "Pty_" : "Pipe_") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Faults, CliDownload,
                         ::testing::Combine(::testing::Values(Transport::Pty, Transport::Pipe),
                                            ::testing::ValuesIn(rows)),
                         RowName);

}  // namespace
