#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "link/pipe_link.h"
#include "protocol/download.h"
#include "protocol/loader_image.h"
#include "support/child_process.h"
#include "support/fake_observer.h"
#include "support/pipe_device.h"
#include "support/sample_image.h"

using namespace lumetra;
using namespace lumetra::test;

namespace {

const std::string Wake("\x80\x80#", 3);
// Five writes of 19 bytes and a closing read of 12, 107 bytes in all. Only the read, with the
// small w, gets an answer, which is why Prepare can take the whole string in one go.
const std::string Registers =
    "WFFFFFF64,5A00010B#WFFFFFF60,00000100#WFFFFF124,FFFFFFFF#WFFFFF080,00000000#"
    "WFFFFF128,00000004#wFFFFF84C,4#";

// The device's CRC-16/XMODEM, table-driven and built here, apart from the host's.
std::uint16_t DeviceCrc(const std::string& bytes) {
    // Built once, on the first call. Each entry is the remainder of one byte shifted through eight
    // steps: for i = 1, r starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth
    // gives 0x11021. Bits above the sixteenth pile up in r without harm, since the test looks only
    // at 0x8000 and the cast drops the rest.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 8;
            for (int bit = 0; bit < 8; ++bit) {
                r = (r & 0x8000) != 0 ? (r << 1) ^ 0x1021 : r << 1;
            }
            t[i] = static_cast<std::uint16_t>(r);
        }
        return t;
    }();
    std::uint16_t crc = 0;
    for (unsigned char byte : bytes) {
        // The high byte of the running value, mixed with the new byte, picks the entry. A single
        // byte 0x01 on a zero start gives table[1], which is 0x1021.
        crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ byte) & 0xFF]);
    }
    return crc;
}

// The boot monitor: the wake bytes and "N#", answered with an echo and a prompt before LF CR.
void Handshake(DeviceEnd& d) {
    // Three wake bytes and the two of "N#".
    EXPECT_EQ(d.Receive(5), Wake + "N#");
    d.Send("N#\r\n>\n\r");
}

// The register commands, back to back; the read is answered with `word`.
void Prepare(DeviceEnd& d, const std::string& word = "\x12\x34\x56\x78") {
    EXPECT_EQ(d.Receive(Registers.size()), Registers);
    d.Send(word);
    // A host that got fewer than four bytes gives up on the register read, so the write that
    // follows is expected only after a whole word.
    if (word.size() == 4) {
        EXPECT_EQ(d.Receive(19), "WFFFFF844,00010000#");
    }
}

// The XModem receiver of the monitor: the command, three packets of the loader with their
// numbers and CRCs, the end, then (unless the host was stopped before it) the go command.
void TakeLoader(DeviceEnd& d, bool goFollows = true) {
    // 0x180 is 384, the length of three packets of 128 bytes. The loader is filled up with zeros
    // to that length below, so the last packet can be compared whole.
    EXPECT_EQ(d.Receive(19), "S00200B40,00000180#");
    d.Send("C");
    std::string loader(LoaderImage.begin(), LoaderImage.end());
    loader.resize(384, '\0');
    for (int block = 1; block <= 3; ++block) {
        const std::string packet = d.Receive(133);
        // A packet is 3 bytes of header, 128 of data and 2 of CRC. The assertion leaves only this
        // function: the script that called it goes on with its next step.
        ASSERT_EQ(packet.size(), 133u) << "block " << block;
        // Packet numbers start at 1, and the third byte is the number's complement: block 1 is
        // sent as 01 01 FE, block 3 as 01 03 FC.
        EXPECT_EQ(packet.substr(0, 3),
                  (std::string{'\x01', static_cast<char>(block), static_cast<char>(255 - block)}));
        const std::string data = packet.substr(3, 128);
        EXPECT_EQ(data, loader.substr(static_cast<std::size_t>(block - 1) * 128, 128));
        const std::uint16_t crc = DeviceCrc(data);
        // The CRC travels high byte first.
        EXPECT_EQ(static_cast<std::uint8_t>(packet[131]), crc >> 8);
        EXPECT_EQ(static_cast<std::uint8_t>(packet[132]), crc & 0xFF);
        d.Send("\x06");
    }
    EXPECT_EQ(d.Receive(1), "\x04");
    d.Send("\x06");
    // When the host was stopped, nothing may come here: the empty string shows that the go command
    // was held back.
    EXPECT_EQ(d.Receive(10), goFollows ? "G00200B40#" : "");
}

// The flash loader: 'C', then pages of 256 bytes and their XOR; 'Y' for every page but the
// last, which it programs without a word. Pages in `refuse` get one 'X' first. After page
// `silentAfter` it answers nothing.
void TakePages(DeviceEnd& d, std::string image, std::size_t silentAfter = 511,
               std::set<std::size_t> refuse = {}) {
    // A short image is compared as if zeros followed it. With 130,817 bytes the last page is one
    // byte of the image and 255 zeros.
    image.resize(512 * 256, '\0');
    d.Send("C");
    // The loop header does not advance the page. Only a 'Y' does, so after an 'X' the same page is
    // expected again.
    for (std::size_t page = 0; page < 512;) {
        const std::string got = d.Receive(257);
        ASSERT_EQ(got.size(), 257u) << "page " << page;
        EXPECT_EQ(got.substr(0, 256), image.substr(page * 256, 256)) << "page " << page;
        char check = 0;
        for (std::size_t i = 0; i < 256; ++i) {
            check = static_cast<char>(check ^ got[i]);
        }
        EXPECT_EQ(got[256], check) << "page " << page;
        // This comes before the look into `refuse`, so page 511 is never refused, even when it is
        // in the set.
        if (page == silentAfter || page == 511) {
            return;
        }
        // erase gives 1 the first time and 0 when the page comes again, so a page is refused once
        // and then taken.
        if (refuse.erase(page) != 0) {
            d.Send("X");
            continue;
        }
        d.Send("Y");
        ++page;
    }
}

// The device must live in the test body, not here, because each case brings its own script. SetUp
// leaves a request that would succeed: a full-size image and the port QZ01. A test changes only
// the part it is about.
class DownloadImageTest : public ::testing::Test {
  protected:
    PipeFolder folder;
    FakeObserver observer;
    DownloadRequest request;
    std::unique_ptr<TIOObject> io;  // the caller's link slot
    std::string images = (folder.Root() / "images").string();
    std::string image;  // the contents of os.bin

    void SetUp() override {
        std::filesystem::create_directory(images);
        image = SampleImage(131072);
        request = {"QZ01", WriteImage("os.bin", image)};
    }

    DownloadResult Download() { return DownloadImage(request, observer, io); }

    std::string WriteImage(const std::string& name, const std::string& contents) {
        const std::string path = images + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // However it ended: the link closed and gone from the caller's slot.
    void ExpectCleanedUp() const { EXPECT_EQ(io, nullptr); }

    // The seconds of a final "sent in N seconds", or -1 when the status says something else.
    long ElapsedSeconds() const {
        const std::string prefix = "sent in ", suffix = " seconds";
        if (observer.statuses.empty()) {
            return -1;
        }
        const std::string& status = observer.statuses.back();
        // The sizes must leave room for at least one character between prefix and suffix, so
        // std::stol never sees an empty string. "sent in 12 seconds" gives "12", and "sent in
        // seconds" gives -1.
        if (status.size() <= prefix.size() + suffix.size() || !status.starts_with(prefix) ||
            !status.ends_with(suffix)) {
            return -1;
        }
        const std::string digits =
            status.substr(prefix.size(), status.size() - prefix.size() - suffix.size());
        if (!std::all_of(digits.begin(), digits.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        return std::stol(digits);
    }
};

}  // namespace

TEST_F(DownloadImageTest, WholeDownloadAgainstADeviceThatChecksEveryByte) {
    // The largest and the smallest size that are accepted; both must fill 512 pages.
    for (std::size_t size : {131072u, 130817u}) {
        SCOPED_TRACE(size);
        // The observer gathers over its whole life, so each round starts with a new one, or the
        // counts below would include the round before.
        observer = FakeObserver{};
        image = SampleImage(size);
        request = {"QZ01", WriteImage("os.bin", image)};
        PipeDevice device(folder, "QZ01", [&](DeviceEnd& d) {
            Handshake(d);
            Prepare(d);
            TakeLoader(d);
            // Refusals at the first page and in the middle of the stream. The 511 changes nothing,
            // as TakePages returns on the last page before it would refuse.
            TakePages(d, image, 511, {0, 300, 511});
        });

        const DownloadResult result = Download();
        EXPECT_EQ(result.Outcome, DownloadOutcome::Done);
        ASSERT_TRUE(result.Stream.has_value());
        // A page that was sent twice still counts once.
        EXPECT_EQ(result.Stream->PagesTaken, 512);
        EXPECT_FALSE(result.PortLost);

        EXPECT_TRUE(device.Finished()) << "the host closes the link";
        EXPECT_TRUE(observer.messages.empty());
        EXPECT_EQ(observer.maxima, std::vector<std::int32_t>{512});
        // Positions are page numbers from 0, so the last one is one below the maximum of 512.
        EXPECT_EQ(observer.positions.back(), 511);
        // The loader's silence after the last page takes a second; the count is truncated.
        EXPECT_GE(ElapsedSeconds(), 1);
        EXPECT_LT(ElapsedSeconds(), 60);
        ASSERT_FALSE(observer.events.empty());
        EXPECT_EQ(observer.events.front(), "link open") << "reported before anything else";
        EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), "link open"), 1);
        ExpectCleanedUp();
    }
}

TEST_F(DownloadImageTest, EveryFailureIsReportedAndCleanedUp) {
    using Script = PipeDevice::Script;
    const Script silentMonitor = [](DeviceEnd& d) {
        EXPECT_EQ(d.Receive(15, 10000), Wake + "N#" + Wake + "N#" + Wake + "N#");
    };
    const Script shortRegisterRead = [](DeviceEnd& d) {
        Handshake(d);
        Prepare(d, "abc");
    };
    const Script packetUnanswered = [](DeviceEnd& d) {
        Handshake(d);
        Prepare(d);
        EXPECT_EQ(d.Receive(19), "S00200B40,00000180#");
        d.Send("C");
        EXPECT_EQ(d.Receive(133).size(), 133u);
    };
    const Script streamStopsAfterPage3 = [this](DeviceEnd& d) {
        Handshake(d);
        Prepare(d);
        TakeLoader(d);
        TakePages(d, image, 3);
    };
    const Message none{"", ""}, notFound{"Can not find the file", "error"},
        badSize{"The image must be 130817 to 131072 bytes", "error"},
        noPort{"Error, cound not connect to calculator", "error"},
        noMonitor{"Unable to connect", "Error"}, noAck{"timeout waiting for ACK", "Error"},
        noWord{"the device did not answer the register read", "Error"};
    const std::string os = request.ImagePath;
    WriteImage("a.bin", image);

    struct Case {
        const char* name;
        std::string file, port;
        Script script;  // empty: no host may connect
        DownloadOutcome outcome;
        Message message;
        bool linkOpened, elapsedShown;
    } cases[] = {
        {"no such file", images + "/missing.bin", "QZ01", nullptr, DownloadOutcome::FileMissing,
         notFound, false, false},
        {"a folder", images, "QZ01", nullptr, DownloadOutcome::FileMissing, notFound, false, false},
        {"wildcards are not expanded", images + "/*.bin", "QZ01", nullptr,
         DownloadOutcome::FileMissing, notFound, false, false},
        {"empty image", WriteImage("empty.bin", ""), "QZ01", nullptr, DownloadOutcome::ImageSize,
         badSize, false, false},
        {"one byte short of 512 pages", WriteImage("short.bin", SampleImage(130816)), "QZ01",
         nullptr, DownloadOutcome::ImageSize, badSize, false, false},
        {"one byte too many", WriteImage("long.bin", SampleImage(131073)), "QZ01", nullptr,
         DownloadOutcome::ImageSize, badSize, false, false},
        {"no emulator on that pipe", os, "QZ09", nullptr, DownloadOutcome::PortUnavailable, noPort,
         false, false},
        {"no such serial port", os, "ttyLumetraMissing", nullptr, DownloadOutcome::PortUnavailable,
         noPort, false, false},
        {"silent monitor: three attempts", os, "QZ01", silentMonitor,
         DownloadOutcome::MonitorSilent, noMonitor, true, false},
        {"register read short", os, "QZ01", shortRegisterRead, DownloadOutcome::PrepareFailed,
         noWord, true, false},
        {"loader packet unanswered", os, "QZ01", packetUnanswered, DownloadOutcome::UploadFailed,
         noAck, true, false},
        {"stream stops after page 3", os, "QZ01", streamStopsAfterPage3,
         DownloadOutcome::StreamFailed, noAck, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer = FakeObserver{};
        request = {c.port, c.file};
        PipeDevice device(folder, "QZ01", c.script);

        const DownloadResult result = Download();
        EXPECT_EQ(result.Outcome, c.outcome);
        EXPECT_FALSE(result.PortLost) << "the device stays on the line";
        EXPECT_EQ(result.Stream.has_value(), c.elapsedShown) << "only once the loader started";

        if (c.message == none) {
            EXPECT_TRUE(observer.messages.empty());
        } else {
            EXPECT_EQ(observer.messages, std::vector<Message>{c.message});
            // The message comes with the end the download returns, the page included.
            ASSERT_EQ(observer.failures.size(), 1u);
            EXPECT_EQ(observer.failures[0].outcome, result.Outcome);
            EXPECT_EQ(observer.failures[0].portLost, result.PortLost);
            EXPECT_EQ(observer.failures[0].pagesTaken,
                      result.Stream ? std::optional(result.Stream->PagesTaken) : std::nullopt);
        }
        EXPECT_EQ(observer.SawLinkOpen(), c.linkOpened);
        if (c.elapsedShown) {
            EXPECT_GE(ElapsedSeconds(), 1);
        } else {
            EXPECT_TRUE(observer.statuses.empty());
        }
        ExpectCleanedUp();
        EXPECT_EQ(device.Connected(), static_cast<bool>(c.script));
        if (c.script) {
            EXPECT_TRUE(device.Finished()) << "the host closes the link";
        }
    }
}

// A front end whose port has no name that CreateLink knows brings its own link through the
// request: it is asked only once the image has passed its checks, and its link carries the whole
// download and is closed like any other.
TEST_F(DownloadImageTest, TheRequestsOwnLinkFactoryOpensTheLinkAfterTheImageChecks) {
    const Message none{"", ""}, notFound{"Can not find the file", "error"},
        badSize{"The image must be 130817 to 131072 bytes", "error"},
        noPort{"Error, cound not connect to calculator", "error"};
    const PipeDevice::Script wholeDownload = [this](DeviceEnd& d) {
        Handshake(d);
        Prepare(d);
        TakeLoader(d);
        TakePages(d, image);
    };
    struct Case {
        const char* name;
        std::string file;
        bool linkOpens;
        DownloadOutcome outcome;
        Message message;
        bool factoryAsked;
    } cases[] = {
        {"no such file", images + "/missing.bin", true, DownloadOutcome::FileMissing, notFound,
         false},
        {"wrong size", WriteImage("short.bin", SampleImage(1000)), true, DownloadOutcome::ImageSize,
         badSize, false},
        {"the port cannot be opened", request.ImagePath, false, DownloadOutcome::PortUnavailable,
         noPort, true},
        {"a whole download", request.ImagePath, true, DownloadOutcome::Done, none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer = FakeObserver{};
        std::vector<std::string> asked;
        // The factory's own choice of link: the emulator pipe QZ01, which the name "Chosen
        // port" would never reach through CreateLink.
        request = {"Chosen port", c.file, [&](const std::string& name) {
                       asked.push_back(name);
                       auto link = std::make_unique<TPipeIO>();
                       // With linkOpens false the pipe is never tried, and the empty pointer
                       // stands for a port that cannot be opened. The lambda refers to `c` and
                       // `asked` of this round, so Download has to be called before the round
                       // ends.
                       if (!c.linkOpens || !link->Open("QZ01")) {
                           return std::unique_ptr<TIOObject>();
                       }
                       return std::unique_ptr<TIOObject>(std::move(link));
                   }};
        const bool downloads = c.outcome == DownloadOutcome::Done;
        // Only the case that downloads has a script. In the others a connection would be an error,
        // which the check of Connected() below catches.
        PipeDevice device(folder, "QZ01", downloads ? wholeDownload : nullptr);

        EXPECT_EQ(Download().Outcome, c.outcome);

        // Exactly one call with the name untouched, or none at all when the image was turned down
        // first.
        EXPECT_EQ(asked, c.factoryAsked ? std::vector<std::string>{"Chosen port"}
                                        : std::vector<std::string>{});
        if (c.message == none) {
            EXPECT_TRUE(observer.messages.empty());
        } else {
            EXPECT_EQ(observer.messages, std::vector<Message>{c.message});
        }
        EXPECT_EQ(observer.SawLinkOpen(), downloads);
        EXPECT_EQ(device.Connected(), downloads);
        if (downloads) {
            EXPECT_TRUE(device.Finished()) << "the host closes the factory's link";
        }
        ExpectCleanedUp();
    }
}

// The bytes this process has read so far, by every read of every file (the kernel's count).
long long BytesRead() {
    // The file holds lines such as "rchar: 1234", so reading a word and a number in turn walks
    // through it. If the key is not found the result is -1.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

// A file far larger than any image (3 GB, sparse) is refused as any wrong size is, having
// cost one byte past the largest image and no more.
TEST_F(DownloadImageTest, AHugeFileIsRefusedHavingReadOneBytePastTheLargestImage) {
    request.ImagePath = WriteImage("huge.bin", "");
    // 3 << 30 is 3,221,225,472 bytes. Growing the file this way leaves a hole, so the test needs
    // hardly any disk space.
    std::filesystem::resize_file(request.ImagePath, std::uintmax_t{3} << 30);
    PipeDevice device(folder, "QZ01", nullptr);

    const long long before = BytesRead();
    EXPECT_EQ(Download().Outcome, DownloadOutcome::ImageSize);
    const long long read = BytesRead() - before;
    // 131,073 is the largest image and one byte more, the least that tells a full image from one
    // that is too long. The first BytesRead gets its number before its own read is counted, so
    // that read falls into the difference; the 4,096 bytes allow for it.
    EXPECT_GE(read, 131073);
    EXPECT_LE(read, 131073 + 4096) << "beyond the image: only this count's own reading";
    const Message badSize{"The image must be 130817 to 131072 bytes", "error"};
    EXPECT_EQ(observer.messages, std::vector<Message>{badSize});
    EXPECT_FALSE(device.Connected());
    ExpectCleanedUp();
}

#ifdef LUMETRA_SIM_PATH
// How late the loader's answers come, measured against the simulator paced at 115,200 baud:
// hardly at all on a prompt line, about the hold-up of an adapter that keeps each answer back
// for 16 ms. Thirty pages of each, then the download stops.
TEST_F(DownloadImageTest, HowLateTheAnswersComeIsMeasuredPageByPage) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // The bounds are wide because they depend on how the machine schedules two processes. They
        // still do not overlap: up to 6 ms for the prompt line, from 12 ms for the adapter.
        double leastMs, mostMs;  // the mean lateness
    } cases[] = {
        {"a prompt line", {}, 0, 6},
        {"an adapter that holds each answer 16 ms", {"--latency-ms", "16"}, 12, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {LUMETRA_SIM_PATH, "--pipe", "QZ05",
                                         "--baud",         "115200", "--once"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ChildProcess sim(argv);
        const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(20);
        // The simulator's line says that its port is there. Starting the download earlier could
        // find no pipe to connect to.
        ASSERT_EQ(sim.ReadLine(ChildProcess::Stream::Out, deadline).value_or(""), "PORT QZ05");
        observer = FakeObserver{};
        // Asks for a stop once thirty positions are reported, which must match the thirty replies
        // counted below.
        observer.stopWhen = [&] { return observer.positions.size() >= 30; };
        // Only the port changes; the image is still the full-size one from SetUp.
        request.PortName = "QZ05";

        const DownloadResult result = Download();
        ASSERT_TRUE(result.Stream.has_value());
        EXPECT_EQ(result.Stream->End, StreamEnd::Stopped);
        EXPECT_EQ(result.Stream->Late.Replies, 30);
        EXPECT_GE(result.Stream->Late.MeanMs, c.leastMs);
        EXPECT_LE(result.Stream->Late.MeanMs, c.mostMs);
        std::printf("%s: answers %.2f ms late\n", c.name, result.Stream->Late.MeanMs);
        EXPECT_TRUE(sim.Wait(ChildProcess::Clock::now() + std::chrono::seconds(10)))
            << "the simulator ends once its host has gone";
    }
}
#endif

TEST_F(DownloadImageTest, AnUnreadableImageRaisesBeforeTheLinkOpensAndIsCleanedUp) {
    PipeDevice device(folder, "QZ01", nullptr);
    // A regular file whose read fails: reading this process's memory at address 0.
    request.ImagePath = "/proc/self/mem";
    // A file that can be opened but not read raises an exception to the caller, unlike a missing
    // file or a wrong size, which end in an outcome and a message box.
    EXPECT_THROW(Download(), ImageReadError);
    ExpectCleanedUp();
    EXPECT_TRUE(observer.messages.empty());
    EXPECT_FALSE(device.Connected());
    EXPECT_FALSE(observer.SawLinkOpen());
}

TEST_F(DownloadImageTest, AnExceptionInThePumpStillClosesTheLink) {
    PipeDevice device(folder, "QZ01", [this](DeviceEnd& d) {
        Handshake(d);
        Prepare(d);
        TakeLoader(d);
        // The script takes pages 0, 1 and 2 and leaves the third unanswered, so it needs nothing
        // more from a host that breaks off there.
        TakePages(d, image, 2);
    });
    int pumps = 0;
    observer.onPump = [&] {
        // The third pump throws, with the link open and the loader running. The exception must
        // reach the caller, and the slot must be empty all the same.
        if (++pumps == 3) {
            throw std::runtime_error("window gone");
        }
    };
    EXPECT_THROW(Download(), std::runtime_error);
    ExpectCleanedUp();
    EXPECT_TRUE(device.Finished()) << "the host closes the link";
}

TEST_F(DownloadImageTest, StepsAreShownAndAStopBeforeTheLoaderEndsItAtOnce) {
    const std::string steps[] = {"phase 0 attempt 1", "phase 1 attempt 1", "phase 2 attempt 1",
                                 "phase 3 attempt 1"};
    struct Case {
        const char* name;
        // The numbers show where the host asks: question 1 before the first handshake attempt, 2
        // before the register writes, 4 before the go command. The first phase is reported before
        // its question, the later ones after theirs, so a stop at question 2 leaves only phase 0
        // on record.
        int stopAtQuestion;  // the observer says stop from this question on (counted from 1)
        PipeDevice::Script script;
        std::vector<std::string> phases;
    } cases[] = {
        {"before the first handshake attempt",
         1,
         [](DeviceEnd& d) { EXPECT_EQ(d.UntilClosed(), ""); },
         {steps[0]}},
        {"before the register writes",
         2,
         [](DeviceEnd& d) {
             Handshake(d);
             EXPECT_EQ(d.UntilClosed(), "");
         },
         {steps[0]}},
        {"before the loader starts",
         4,
         [](DeviceEnd& d) {
             Handshake(d);
             Prepare(d);
             // The loader is sent in full, but the go command must not follow.
             TakeLoader(d, false);
         },
         {steps[0], steps[1], steps[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer = FakeObserver{};
        int questions = 0;
        // Once the stop is given, each later question gets the same answer, so the host cannot
        // carry on by asking again.
        observer.stopWhen = [&] { return ++questions >= c.stopAtQuestion; };
        PipeDevice device(folder, "QZ01", c.script);

        const DownloadResult result = Download();

        EXPECT_EQ(result.Outcome, DownloadOutcome::Interrupted);
        EXPECT_FALSE(result.Stream.has_value()) << "the loader was never started";
        EXPECT_TRUE(observer.messages.empty());
        EXPECT_EQ(observer.phases, c.phases);
        ExpectCleanedUp();
        EXPECT_TRUE(device.Finished()) << "the host closes the link";
    }
}

TEST_F(DownloadImageTest, AStopInThePageStreamEndsAfterAWholePage) {
    PipeDevice device(folder, "QZ01", [this](DeviceEnd& d) {
        Handshake(d);
        Prepare(d);
        TakeLoader(d);
        // The pages are taken by hand here, since TakePages would wait for a sixth page instead of
        // checking that the line stays quiet until it closes.
        d.Send("C");
        for (int page = 0; page < 5; ++page) {
            EXPECT_EQ(d.Receive(257).size(), 257u);
            d.Send("Y");
        }
        EXPECT_EQ(d.UntilClosed(), "") << "nothing after the fifth page";
    });
    // The fifth position brings the stop. The page in hand is finished and its 'Y' counted, which
    // gives PagesTaken = 5 and no part of a sixth page on the line.
    observer.stopWhen = [this] { return observer.positions.size() >= 5; };

    const DownloadResult result = Download();

    EXPECT_EQ(result.Outcome, DownloadOutcome::Interrupted);
    ASSERT_TRUE(result.Stream.has_value());
    EXPECT_EQ(result.Stream->End, StreamEnd::Stopped);
    EXPECT_EQ(result.Stream->PagesTaken, 5);
    // A stop asked for by the user is not a failure, so no message box appears, although the
    // loader had already started.
    EXPECT_TRUE(observer.messages.empty());
    EXPECT_EQ(observer.phases.back(), "phase 3 attempt 1");
    EXPECT_TRUE(device.Finished()) << "the host closes the link";
    ExpectCleanedUp();
}
