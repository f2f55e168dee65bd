// Drives lumetra-sim as a host would, over a pseudo-terminal and over an emulator pipe. The
// host here is the test's own (its CRC, packets and commands written for this file), so that a
// mistake in the simulator cannot be mirrored by the code it is meant to check.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/loader_image.h"
#include "support/child_process.h"
#include "support/sample_image.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The flash loader as our host uploads it.
const Bytes kLoader(lumetra::LoaderImage.begin(), lumetra::LoaderImage.end());

// The control bytes of XModem: SOH opens a packet of 128 data bytes, EOT ends the transfer, and
// ACK or NAK answers either of them.
constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
// 512 pages of 256 bytes make the 131072 bytes of kFlashSize. The two constants and the 256 in
// page_of must change together.
constexpr int kPages = 512;
constexpr std::size_t kFlashSize = 131072;

// Sent in this order by prepare. The order is part of what is tested: the MissingRegisterWrite
// case drops the third entry and expects the simulator to name it as missing before the fourth.
const std::vector<std::string> kRegisterWrites = {
    "WFFFFFF64,5A00010B#", "WFFFFFF60,00000100#", "WFFFFF124,FFFFFFFF#",
    "WFFFFF080,00000000#", "WFFFFF128,00000004#",
};

// The CRC of XModem: polynomial 0x1021, start value 0, highest bit first. For the single byte 0x01
// the register starts at 0x0100, seven shifts bring it to 0x8000, and the eighth pushes the top
// bit out and leaves 0x1021.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// 128 KiB that differ from page to page and from the flash's erased 0xFF.
Bytes test_image() {
    return lumetra::test::SampleImageBytes(kFlashSize);
}

// A file that cannot be opened gives an empty result and no error. The reset button test relies on
// this when it polls for a file that may not be there yet.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing report is recorded as a failure here and gives an empty object. A report that is not
// valid JSON makes parse throw, which fails the test as well.
json read_report(const fs::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "no report at " << path;
    return in.good() ? json::parse(in) : json::object();
}

// Page 2, for example, is bytes 512 to 767. The range is not checked, so the image must reach to
// the end of the page.
Bytes page_of(const Bytes& image, int page) {
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(page) * 256;
    return Bytes(begin, begin + 256);
}

// Eight digits and the closing zero fill the nine characters: 384 gives "00000180". The digits are
// upper case because the simulator reports lower-case ones as a deviation.
std::string hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// lumetra-sim as a child process; killed if a test leaves it running.
class Sim {
  public:
    // Starts the process and then waits up to 20 seconds for its first line of output, so the port
    // is known when the constructor returns. If the process ends or stays silent instead, the line
    // is empty, and so is port().
    Sim(const std::vector<std::string>& args, const fs::path& stderr_path)
        : process_(with_program(args), {.err = stderr_path}),
          first_line_(process_.ReadLine(Process::Stream::Out, Clock::now() + 20s).value_or("")) {}

    // The PORT line's name; empty when the simulator printed none.
    std::string port() const {
        // rfind with position 0 asks whether the line starts with the prefix. "PORT QZ7" gives
        // "QZ7".
        return first_line_.rfind("PORT ", 0) == 0 ? first_line_.substr(5) : std::string();
    }
    pid_t pid() const { return process_.Pid(); }
    void signal(int number) const { process_.Signal(number); }

    // The exit status once the simulator has ended within limit (-signal when killed).
    std::optional<int> exit_status(Clock::duration limit) {
        // A limit of 0s just asks whether the process has ended. The fault test calls this again
        // after it has given a status, so Wait must be able to repeat its answer.
        const auto end = process_.Wait(Clock::now() + limit);
        return end ? std::optional<int>(end->status) : std::nullopt;
    }

    // Processor time (user and system) used so far, in clock ticks.
    long cpu_ticks() const {
        // The command name in this file may itself hold blanks and parentheses, so splitting from
        // the start of the line could miscount the fields.
        std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
        std::string content((std::istreambuf_iterator<char>(stat)),
                            std::istreambuf_iterator<char>());
        // Fields after the command name, which ends with the last ')'.
        std::istringstream fields(content.substr(content.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        // The first field after the name is number 3, the process state. Fields 14 and 15 are the
        // user and the system time.
        for (int index = 3; fields >> field; ++index) {
            if (index == 14 || index == 15) {
                ticks += std::stol(field);
            }
        }
        return ticks;
    }

  private:
    using Process = lumetra::test::ChildProcess;

    // Puts the program's path in front, as argv[0]. It is static because the constructor calls it
    // before any member exists.
    static std::vector<std::string> with_program(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {LUMETRA_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // Must stay declared before first_line_, whose initialiser already reads from the process.
    Process process_;
    std::string first_line_;
};

// The host's end of the link: the pty's slave or a connection to the pipe's socket.
class Link {
  public:
    static std::unique_ptr<Link> open_pty(const std::string& path) {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK lets
        // send and receive keep their own time limits. O_CLOEXEC keeps the descriptor out of
        // simulators started later, where a copy would hold the line open after this Link has
        // closed it.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error("cannot open " + path);
        }
        // The constructor is private, so make_unique could not call it.
        return std::unique_ptr<Link>(new Link(fd));
    }
    static std::unique_ptr<Link> open_pipe(const fs::path& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path longer than sun_path is cut short, and connect then looks for the wrong name. The
        // fixture's directory under /tmp keeps the path well within the limit.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // On a Unix socket even a non-blocking connect succeeds or fails at once, so no wait for
        // completion follows.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot connect to " + path.string());
        }
        return std::unique_ptr<Link>(new Link(fd));
    }
    // A copy would close the same descriptor twice.
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    // Closing is how a test hangs up. With --once this lets the simulator finish, so tests end the
    // link's scope or reset it before they wait for the exit status.
    ~Link() { ::close(fd_); }

    // Writes everything, in as many pieces as the kernel takes, and waits in steps of 100 ms while
    // its buffer is full. After five seconds or on another error it gives up without a report; the
    // test then notices by the answer that does not come.
    void send(const Bytes& bytes) {
        std::size_t done = 0;
        const auto deadline = Clock::now() + 5s;
        while (done < bytes.size() && Clock::now() < deadline) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd fd{fd_, POLLOUT, 0};
                ::poll(&fd, 1, 100);
            } else {
                break;
            }
        }
        // Counts what was really written, so that offsets compared with the report stay right even
        // after a send that was cut short.
        sent_ += done;
    }
    void send(std::string_view text) { send(bytes_of(text)); }

    // Up to count bytes, whatever arrived within limit.
    Bytes receive(std::size_t count, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        Bytes got;
        while (got.size() < count && !closed_) {
            // Worked out anew on each round, so that bytes trickling in cannot stretch the limit.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) {
                break;
            }
            pollfd fd{fd_, POLLIN, 0};
            // The cast drops fractions of a millisecond. With 0.4 ms left, a timeout of 0 would
            // make the loop spin; the added millisecond lets it sleep. A timeout or an interrupted
            // poll goes back to the deadline check.
            if (::poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) {
                continue;
            }
            std::uint8_t buffer[512];
            // Never reads more than was asked for, so bytes beyond count stay in the kernel for
            // the next call.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) {
                got.insert(got.end(), buffer, buffer + n);
            } else if (n == 0 || errno != EAGAIN) {
                closed_ = true;  // EOF on the socket, EIO on the pty
            }
        }
        return got;
    }
    // Returns 0 to 255, or -1 when nothing came, so a zero byte and silence can be told apart.
    int receive_byte(Clock::duration limit) {
        const Bytes got = receive(1, limit);
        return got.empty() ? -1 : got[0];
    }
    // True when the simulator closed its end within limit.
    bool closed_within(Clock::duration limit) {
        // The end of the stream shows only after the bytes in front of it have been read. Whatever
        // arrives meanwhile is therefore read and dropped, and a test must fetch the answers it
        // needs before calling this.
        const auto deadline = Clock::now() + limit;
        while (!closed_ && Clock::now() < deadline) {
            receive(512, 50ms);
        }
        return closed_;
    }

    // Bytes sent so far: the offset the simulator gives the next one.
    std::uint64_t sent() const { return sent_; }

  private:
    // Takes ownership of an open, non-blocking descriptor.
    explicit Link(int fd) : fd_(fd) {}

    int fd_;
    std::uint64_t sent_ = 0;
    // Once set it stays set, and receive returns at once from then on.
    bool closed_ = false;
};

// --- the test's host ------------------------------------------------------------------------

// Wake bytes and "N#", then reads until LF CR; each byte must come within a second.
bool connect_monitor(Link& link, Bytes* reply = nullptr) {
    // Three wake bytes and "N#" make five bytes in all. The Silent and MonitorSilent cases count
    // on this number, as bytes received and as the offset of the third attempt.
    link.send(Bytes{0x80, 0x80, 0x23});
    std::this_thread::sleep_for(1ms);
    link.send("N#");
    // No byte equals -1, so the first one cannot complete the pair.
    int previous = -1;
    // The cap ends the call when a device keeps sending without ever finishing its reply.
    for (int count = 0; count < 1000; ++count) {
        const int byte = link.receive_byte(1s);
        if (byte < 0) {
            return false;
        }
        // Collected before the end is tested for, so the reply includes its closing LF CR, and a
        // failed attempt still hands over what came.
        if (reply != nullptr) {
            reply->push_back(static_cast<std::uint8_t>(byte));
        }
        if (previous == '\n' && byte == '\r') {
            return true;
        }
        previous = byte;
    }
    return false;
}

// One read-word command and what came back within limit.
Bytes read_word(Link& link, std::uint32_t address, Clock::duration limit = 1s) {
    link.send("w" + hex8(address) + ",4#");
    return link.receive(4, limit);
}

Bytes word_of(const Bytes& bytes, std::size_t offset) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 4);
}

// Brings a connected monitor to the point where an upload can start. The register writes are not
// answered, so the four bytes of the read are the sign that the monitor has worked through them.
// The final write is not confirmed, and true says nothing about it.
bool prepare(Link& link, const std::vector<std::string>& writes = kRegisterWrites) {
    for (const std::string& command : writes) {
        link.send(command);
    }
    link.send("wFFFFF84C,4#");
    // Just the number of bytes is checked, not the value read.
    if (link.receive(4, 1s).size() != 4) {
        return false;
    }
    link.send("WFFFFF844,00010000#");
    return true;
}

Bytes packet(int block, const std::uint8_t* data) {
    // Laid out in place: GCC 12 at -O3 takes an insert into a three-byte vector for an
    // access past its end (-Warray-bounds).
    Bytes out(133);
    // Bytes 0 to 2 are the header, 3 to 130 the data and 131 to 132 the CRC. The CRC covers the
    // data alone, and data must point to at least 128 bytes.
    out[0] = kSoh;
    out[1] = static_cast<std::uint8_t>(block);
    // The second block byte is the complement of the first: block 1 gives 0x01 and 0xFE. Both are
    // cut to eight bits, so block 256 would be sent as 0x00 and 0xFF.
    out[2] = static_cast<std::uint8_t>(255 - static_cast<std::uint8_t>(block));
    std::copy(data, data + 128, out.begin() + 3);
    const std::uint16_t crc = crc16(data, 128);
    // High byte first, as XModem demands.
    out[131] = static_cast<std::uint8_t>(crc >> 8);
    out[132] = static_cast<std::uint8_t>(crc);
    return out;
}

// The answers to every packet and to EOT, as sent by the receiver.
struct UploadLog {
    // Set once the receiver has asked for data with 'C'.
    bool started = false;
    // One entry for each sending, repeats included, with -1 for silence. A block refused twice
    // therefore leaves three entries.
    std::vector<int> answers;
    // Stays -1 when EOT was never sent or brought no answer.
    int eot_answer = -1;
};

// "S" command, then XModem-CRC; a packet is sent again on any answer other than ACK.
UploadLog upload(Link& link, Bytes data) {
    UploadLog log;
    // Rounds up to whole packets and fills with zeros, which is why data is taken by value. A
    // program of 24 bytes becomes 128: (24 + 127) / 128 = 1 packet. The loader becomes three
    // packets, 384 bytes, announced as 00000180.
    data.resize((data.size() + 127) / 128 * 128, 0);
    link.send("S00200B40," + hex8(static_cast<std::uint32_t>(data.size())) + "#");
    // Up to five tries, each using up one byte or one second of silence. Bytes other than 'C' are
    // skipped.
    for (int tries = 0; tries < 5 && !log.started; ++tries) {
        log.started = link.receive_byte(1s) == 'C';
    }
    if (!log.started) {
        return log;
    }
    // Block numbers start at 1, while the data offset counts from 0.
    for (std::size_t block = 0; block < data.size() / 128; ++block) {
        const Bytes bytes = packet(static_cast<int>(block + 1), data.data() + block * 128);
        for (int attempt = 0; attempt < 10; ++attempt) {
            // The packet goes out in four pieces, so the receiver has to put it together from
            // separate arrivals.
            link.send(Bytes(bytes.begin(), bytes.begin() + 3));
            link.send(Bytes(bytes.begin() + 3, bytes.begin() + 131));
            link.send(Bytes{bytes[131]});
            link.send(Bytes{bytes[132]});
            const int answer = link.receive_byte(1s);
            log.answers.push_back(answer);
            // Silence ends the attempts as well; a packet is repeated just when an answer asks for
            // it.
            if (answer == kAck || answer < 0) {
                break;
            }
        }
        // The attempt loop has run at least once for this block, so answers is not empty.
        if (log.answers.back() != kAck) {
            return log;
        }
    }
    // Sent once and not repeated on NAK, so that the FinalNak case can see the refusal.
    link.send(Bytes{kEot});
    log.eot_answer = link.receive_byte(1s);
    return log;
}

// Starts the program at the address upload wrote it to. The 'C' that comes back is the sign on
// which the tests begin to send pages.
bool go(Link& link) {
    link.send("G00200B40#");
    return link.receive_byte(1s) == 'C';
}

// Sends one page and its check byte; returns the loader's answer (-1: none within limit).
int send_page(Link& link, const Bytes& image, int page, Clock::duration limit = 1s) {
    const Bytes data = page_of(image, page);
    std::uint8_t check = 0;
    // The XOR of the 256 data bytes, so that the XOR over all 257 bytes sent is zero. The loader
    // answers 'Y' when it agrees and 'X' when it does not.
    for (std::uint8_t byte : data) {
        check ^= byte;
    }
    link.send(data);
    link.send(Bytes{check});
    return link.receive_byte(limit);
}

// Pages first to last, each sent again on an answer other than 'Y'. Returns the answers.
std::string send_pages(Link& link, const Bytes& image, int first, int last) {
    std::string answers;
    for (int page = first; page <= last; ++page) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            // The last page gets no answer, because the device resets after it. The shorter wait
            // keeps the runs brief.
            const int answer = send_page(link, image, page, page == kPages - 1 ? 300ms : 1s);
            // Silence is written as '-', so the result reads like a protocol: "XXY" is one page
            // refused twice and then taken.
            answers += answer < 0 ? '-' : static_cast<char>(answer);
            // Silence ends the attempts for this page but not the loop over pages. With a dead
            // device each remaining page would cost another second.
            if (answer == 'Y' || answer < 0) {
                break;
            }
        }
    }
    return answers;
}

// The whole download, from the handshake to the reset. It returns void because the ASSERT macros
// need that. A failed ASSERT leaves just this function, so the calling test goes on.
void download(Link& link, const Bytes& image) {
    ASSERT_TRUE(connect_monitor(link));
    ASSERT_TRUE(prepare(link));
    const UploadLog log = upload(link, kLoader);
    ASSERT_EQ(log.eot_answer, kAck);
    ASSERT_TRUE(go(link));
    // 511 pages are acknowledged, and the last one is followed by the reset in place of an answer.
    EXPECT_EQ(send_pages(link, image, 0, kPages - 1), std::string(kPages - 1, 'Y') + "-");
}

// The offset must match exactly, the words just have to occur in the text. Other deviations in the
// report do not matter here.
bool has_deviation(const json& report, std::uint64_t offset, std::string_view words) {
    for (const json& deviation : report["deviations"]) {
        if (deviation["offset"] == offset &&
            deviation["what"].get<std::string>().find(words) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// --- fixture --------------------------------------------------------------------------------

enum class Transport { Pty, Pipe };

// Gives each test a temporary directory for the flash, the report, standard error and the pipes,
// and holds the simulator under test. A test calls start, then connect, and reads the files after
// the simulator has ended or has reset its device.
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/lumetra-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Each test's pipes in a runtime directory of its own.
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // First, so that a simulator still running is killed before its files are removed.
        sim_.reset();
        // With an error code remove_all does not throw, and a failed clean-up does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path flash_path() const { return dir_ / "flash.bin"; }
    fs::path report_path() const { return dir_ / "report.json"; }
    // What the simulator has written to standard error so far, added to failing checks as an
    // explanation.
    std::string errors() const {
        std::ifstream in(dir_ / "stderr.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Starts a simulator with the file options the fixture reads back, followed by the test's own.
    // The pipe has the same name in every test that uses it, which works because each test has its
    // own runtime directory.
    Sim& start(Transport transport, std::vector<std::string> args = {}) {
        std::vector<std::string> all = transport == Transport::Pty
                                           ? std::vector<std::string>{"--pty"}
                                           : std::vector<std::string>{"--pipe", "QZ7"};
        all.insert(all.end(), {"--flash-out", flash_path(), "--report", report_path()});
        all.insert(all.end(), args.begin(), args.end());
        // The new simulator is started before the old one is destroyed. A test that starts a
        // second one ends the first beforehand.
        sim_ = std::make_unique<Sim>(all, dir_ / "stderr.txt");
        return *sim_;
    }
    std::unique_ptr<Link> connect(Transport transport) {
        const std::string port = sim_->port();
        EXPECT_FALSE(port.empty()) << errors();
        // For a pty the port is the path of the device itself. For a pipe it is just a name, to be
        // looked up in lumetra-pipe below the runtime directory.
        return transport == Transport::Pty ? Link::open_pty(port)
                                           : Link::open_pipe(dir_ / "lumetra-pipe" / port);
    }
    // Ends a simulator left running, as a user's Ctrl-C would, and returns its status.
    std::optional<int> interrupt() {
        // When the simulator does not end within ten seconds the result is empty, which compares
        // unequal to any status.
        sim_->signal(SIGINT);
        return sim_->exit_status(10s);
    }

    fs::path dir_;
    std::unique_ptr<Sim> sim_;
};

// --- a correct host -------------------------------------------------------------------------

class SimTransportTest : public SimTest, public ::testing::WithParamInterface<Transport> {};

TEST_P(SimTransportTest, WholeImageLandsInFlashAndTheReportIsClean) {
    const Bytes image = test_image();
    // With --once the simulator ends when its first host hangs up.
    start(GetParam(), {"--once"});
    auto link = connect(GetParam());
    download(*link, image);
    // The reset device keeps the line, as a cable does, until the host lets go: a host that
    // waits out its second of silence after the last page must see silence, not a hang-up.
    EXPECT_FALSE(link->closed_within(1200ms));
    // An empty result: the simulator is still running.
    EXPECT_FALSE(sim_->exit_status(0s));
    const std::uint64_t sent = link->sent();
    link.reset();

    // The flash file and the report are read after the end, when both are complete.
    ASSERT_EQ(sim_->exit_status(10s), 0) << errors();
    EXPECT_EQ(read_file(flash_path()), image);

    const json report = read_report(report_path());
    // An empty array rather than a missing entry: the simulator looked and found nothing wrong.
    EXPECT_EQ(report["deviations"], json::array());
    // The commands differ by the page number times 256: page 511 adds 511 * 256 = 0x1FF00 to the
    // command for page 0, and 0x5A000003 becomes 0x5A01FF03.
    EXPECT_EQ(report["page_commands"],
              json({{"count", 512}, {"first", "0x5A000003"}, {"last", "0x5A01FF03"}}));
    EXPECT_EQ(report["final_command"], "0x5A00010B");
    EXPECT_EQ(report["reset"], "0xA500000D");
    EXPECT_EQ(report["resets"], 1);
    EXPECT_EQ(report["resent_pages"], json::array());
    // Everything the host sent was taken in, from the wake bytes to the last check byte.
    EXPECT_EQ(report["bytes_received"], sent);

    std::vector<std::string> commands;
    for (const json& command : report["monitor_commands"]) {
        commands.push_back(command["command"]);
    }
    // The order in which the helpers send: connect_monitor, then prepare with its read and its
    // last write, then upload and go.
    std::vector<std::string> expected = {"wake", "N#"};
    expected.insert(expected.end(), kRegisterWrites.begin(), kRegisterWrites.end());
    expected.insert(expected.end(),
                    {"wFFFFF84C,4#", "WFFFFF844,00010000#", "S00200B40,00000180#", "G00200B40#"});
    EXPECT_EQ(commands, expected);
    // The five of kRegisterWrites and the write to FFFFF844 that ends prepare.
    EXPECT_EQ(report["register_writes"].size(), 6u);
    EXPECT_EQ(report["register_writes"][0],
              json({{"address", "0xFFFFFF64"}, {"value", "0x5A00010B"}}));
    EXPECT_EQ(report["register_reads"][0]["address"], "0xFFFFF84C");

    ASSERT_EQ(report["uploads"].size(), 1u);
    const json& upload = report["uploads"][0];
    EXPECT_EQ(upload["length"], 384);
    EXPECT_EQ(upload["packets"].size(), 3u);
    EXPECT_EQ(upload["eot"], "ACK");
    EXPECT_EQ(upload["complete"], true);
    EXPECT_EQ(upload["loader"], true);
}

TEST_P(SimTransportTest, AfterTheLoaderResetsTheDeviceTheMonitorAnswersAgain) {
    const Bytes image = test_image();
    start(GetParam());
    auto link = connect(GetParam());
    download(*link, image);
    // The flash is written at the reset, while the simulator goes on.
    EXPECT_EQ(read_file(flash_path()), image);
    EXPECT_TRUE(connect_monitor(*link));
    // The monitor reads back what the download left in the flash.
    for (const std::size_t offset : {std::size_t{0}, std::size_t{4}, kFlashSize - 4}) {
        EXPECT_EQ(read_word(*link, 0x00100000 + static_cast<std::uint32_t>(offset)),
                  word_of(image, offset));
    }
    EXPECT_TRUE(prepare(*link));

    EXPECT_EQ(interrupt(), 0) << errors();
    const json report = read_report(report_path());
    EXPECT_EQ(report["resets"], 1);
    EXPECT_EQ(report["memory_reads"]["count"], 3);
    EXPECT_EQ(report["deviations"], json::array());
}

INSTANTIATE_TEST_SUITE_P(Transports, SimTransportTest,
                         ::testing::Values(Transport::Pty, Transport::Pipe),
                         [](const auto& param_info) {
                             return param_info.param == Transport::Pty ? "Pty" : "Pipe";
                         });

TEST_F(SimTest, PtyLinkAndPipeDirectoryAreWhereHostsLook) {
    const fs::path link_path = dir_ / "calculator";
    start(Transport::Pty, {"--link", link_path});
    EXPECT_EQ(fs::read_symlink(link_path), sim_->port());
    {
        // Closed at the end of this block, which is the hang-up the next host comes back after.
        auto link = Link::open_pty(link_path);
        EXPECT_TRUE(connect_monitor(*link));
    }
    // A host that comes back after hanging up finds the device where it left it.
    auto link = Link::open_pty(link_path);
    // No new handshake: the monitor must still be awake from the first host.
    EXPECT_TRUE(prepare(*link));
    EXPECT_EQ(interrupt(), 0);
    EXPECT_FALSE(fs::is_symlink(link_path)) << "the link outlived the simulator";

    start(Transport::Pipe);
    EXPECT_EQ(sim_->port(), "QZ7");
    struct stat status {};
    ASSERT_EQ(::stat((dir_ / "lumetra-pipe").c_str(), &status), 0);
    // The mask leaves the permission bits. The directory is open to its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_socket(dir_ / "lumetra-pipe" / "QZ7"));
    // One host at a time: a second one is turned away, the first keeps the device.
    auto first = connect(Transport::Pipe);
    // The connection itself succeeds; being turned away shows as the simulator closing it.
    auto second = connect(Transport::Pipe);
    EXPECT_TRUE(second->closed_within(2s));
    EXPECT_TRUE(connect_monitor(*first));
    EXPECT_EQ(interrupt(), 0);
    // An orderly end removes the socket. A killed simulator leaves it behind, as a later test
    // shows.
    EXPECT_FALSE(fs::exists(dir_ / "lumetra-pipe" / "QZ7"));
}

TEST_F(SimTest, UnwrittenFlashKeepsFlashInAndErasedBytes) {
    const Bytes image = test_image();
    const fs::path flash_in = dir_ / "flash-in.bin";
    // Half of the flash, so that the test also covers an input file shorter than the flash.
    std::ofstream(flash_in, std::ios::binary) << std::string(65536, '\x55');
    start(Transport::Pty, {"--once", "--flash-in", flash_in});
    {
        auto link = connect(Transport::Pty);
        ASSERT_TRUE(connect_monitor(*link) && prepare(*link));
        ASSERT_EQ(upload(*link, kLoader).eot_answer, kAck);
        ASSERT_TRUE(go(*link));
        EXPECT_EQ(send_pages(*link, image, 0, 3), "YYYY");
    }
    // The host hung up after four pages; the loader still waits for the fifth.
    ASSERT_EQ(sim_->exit_status(10s), 0) << errors();
    // Three layers: four pages of 256 bytes from the image, 0x55 from the input file up to 65536,
    // and erased bytes above that. Each resize fills just the part it adds, so the order of the
    // calls matters.
    Bytes expected(image.begin(), image.begin() + 1024);
    expected.resize(65536, 0x55);
    expected.resize(kFlashSize, 0xFF);
    EXPECT_EQ(read_file(flash_path()), expected);
    const json report = read_report(report_path());
    EXPECT_EQ(report["page_commands"]["count"], 4);
    // JSON null: the image was not finished, so there was neither a final command nor a reset.
    EXPECT_EQ(report["final_command"], nullptr);
    EXPECT_EQ(report["reset"], nullptr);
}

TEST_F(SimTest, ReadWordAnswersFromFlashRamAndRegistersAndTheReportCountsEveryCommand) {
    const Bytes flash = test_image();
    const fs::path flash_in = dir_ / "flash-in.bin";
    std::ofstream(flash_in, std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()),
               static_cast<std::streamsize>(flash.size()));
    start(Transport::Pty, {"--once", "--baud", "115200", "--flash-in", flash_in});
    {
        auto link = connect(Transport::Pty);
        ASSERT_TRUE(connect_monitor(*link));
        // Reads right after "N#" are in order; nothing is written.
        for (const std::size_t offset : {std::size_t{0}, std::size_t{0x1234}, kFlashSize - 4}) {
            EXPECT_EQ(read_word(*link, 0x00100000 + static_cast<std::uint32_t>(offset)),
                      word_of(flash, offset));
        }
        // Past the flash's end a read-word answers 0, as for a register never written.
        EXPECT_EQ(read_word(*link, 0x00120000), Bytes(4, 0));
        ASSERT_TRUE(prepare(*link));
        EXPECT_EQ(read_word(*link, 0xFFFFF844), (Bytes{0x00, 0x00, 0x01, 0x00}));
        ASSERT_EQ(upload(*link, kLoader).eot_answer, kAck);
        EXPECT_EQ(read_word(*link, 0x00200B40), word_of(kLoader, 0));
        EXPECT_EQ(read_word(*link, 0x00200B40 + 300), word_of(kLoader, 300));
    }
    ASSERT_EQ(sim_->exit_status(10s), 0) << errors();
    const json report = read_report(report_path());
    EXPECT_EQ(report["command_counts"],
              json::parse(R"({"wake": 1, "G": 0, "N": 1, "S": 1, "W": 6, "w": 8})"));
    EXPECT_EQ(report["memory_reads"],
              json::parse(R"({"count": 5, "first": "0x00100000", "last": "0x00200C6C"})"));
    EXPECT_EQ(report["register_reads"].size(), 3u);
    EXPECT_EQ(report["deviations"], json::array());
}

TEST_F(SimTest, CorruptedPageIsAnsweredXThenYAndProgrammedOnce) {
    const Bytes image = test_image();
    // The fault reads as page 7, two times.
    start(Transport::Pipe, {"--once", "--fault", "corrupt-page=7:2"});
    auto link = connect(Transport::Pipe);
    ASSERT_TRUE(connect_monitor(*link) && prepare(*link));
    ASSERT_EQ(upload(*link, kLoader).eot_answer, kAck);
    ASSERT_TRUE(go(*link));
    EXPECT_EQ(send_pages(*link, image, 0, 6), "YYYYYYY");
    EXPECT_EQ(send_pages(*link, image, 7, 7), "XXY");
    // Pages 8 to 511 are 504 pages: 503 answers and the silence after the last.
    EXPECT_EQ(send_pages(*link, image, 8, kPages - 1), std::string(503, 'Y') + "-");
    link.reset();

    ASSERT_EQ(sim_->exit_status(10s), 0) << errors();
    EXPECT_EQ(read_file(flash_path()), image);
    const json report = read_report(report_path());
    EXPECT_EQ(report["resent_pages"], json::parse(R"([{"page": 7, "times": 2}])"));
    // 512 and not 514: the two refused copies were not programmed.
    EXPECT_EQ(report["page_commands"]["count"], 512);
    // The device was at fault, not the host, so nothing is held against the host.
    EXPECT_EQ(report["deviations"], json::array());
}

// --- faults ---------------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    // Each entry is passed to the simulator after a --fault of its own, and the report must list
    // them in the same form.
    std::vector<std::string> faults;
    // Plays the host against the faulty device and checks what it sees.
    std::function<void(Link&)> host;
    // Then checks the report (the simulator has ended by then).
    std::function<void(const json&)> report;
};

// Takes a fresh link to the point where the loader waits for page 0. As in download, a failed
// ASSERT returns from here but not from the caller.
void loader_running(Link& link) {
    ASSERT_TRUE(connect_monitor(link) && prepare(link));
    ASSERT_EQ(upload(link, kLoader).eot_answer, kAck);
    ASSERT_TRUE(go(link));
}

const FaultCase kFaultCases[] = {
    {"Silent",
     {"silent"},
     [](Link& link) { EXPECT_FALSE(connect_monitor(link)); },
     [](const json& report) {
         // The five bytes of one handshake are counted although the device ignores them.
         EXPECT_EQ(report["bytes_received"], 5);
         EXPECT_EQ(report["monitor_commands"], json::array());
     }},
    {"MonitorSilent",
     {"monitor-silent=2"},
     [](Link& link) {
         // Each failed attempt costs a full second of silence before the next handshake is sent.
         EXPECT_FALSE(connect_monitor(link));
         EXPECT_FALSE(connect_monitor(link));
         EXPECT_TRUE(connect_monitor(link));
     },
     [](const json& report) {
         EXPECT_EQ(report["monitor_commands"][0]["command"], "wake (ignored)");
         EXPECT_EQ(report["monitor_commands"][1]["command"], "wake (ignored)");
         EXPECT_EQ(report["monitor_commands"][2]["command"], "wake");
         // Two ignored handshakes of five bytes each come before it, at offsets 0 to 9. Their "N#"
         // is not listed, so the third wake is entry 2.
         EXPECT_EQ(report["monitor_commands"][2]["offset"], 10);
         EXPECT_EQ(report["monitor_commands"][3]["command"], "N#");
     }},
    {"Noise",
     {"noise"},
     [](Link& link) {
         Bytes reply;
         EXPECT_TRUE(connect_monitor(link, &reply));
         // The echo and junk come first; LF CR ends the reply.
         ASSERT_GE(reply.size(), 4u);
         EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), bytes_of("N#"));
         EXPECT_EQ(Bytes(reply.end() - 2, reply.end()), bytes_of("\n\r"));
     },
     [](const json&) {}},
    {"ShortWord",
     {"short-word"},
     [](Link& link) {
         ASSERT_TRUE(connect_monitor(link));
         // Written out instead of calling prepare, which would just return false and not show how
         // many bytes came.
         for (const std::string& command : kRegisterWrites) {
             link.send(command);
         }
         link.send("wFFFFF84C,4#");
         EXPECT_EQ(link.receive(4, 1s).size(), 3u);
     },
     [](const json& report) { EXPECT_EQ(report["register_reads"].size(), 1u); }},
    {"ReadsStopAfter",
     {"reads-stop-after=2"},
     [](Link& link) {
         ASSERT_TRUE(connect_monitor(link));
         EXPECT_EQ(read_word(link, 0x00100000).size(), 4u);
         EXPECT_EQ(read_word(link, 0x00100004).size(), 4u);
         EXPECT_EQ(read_word(link, 0x00100008, 1500ms), Bytes());
         // For good: woken again, the monitor still answers "N#" but no read.
         ASSERT_TRUE(connect_monitor(link));
         EXPECT_EQ(read_word(link, 0x00100008, 1500ms), Bytes());
     },
     [](const json& report) { EXPECT_EQ(report["memory_reads"]["count"], 4); }},
    {"ReadLateAfter",
     {"read-late-after=1"},
     [](Link& link) {
         ASSERT_TRUE(connect_monitor(link));
         EXPECT_EQ(read_word(link, 0x00100000), Bytes(4, 0xFF));
         // Nothing within a second, then the word, once.
         const auto sent = Clock::now();
         EXPECT_EQ(read_word(link, 0x00100004, 1s), Bytes());
         EXPECT_EQ(link.receive(4, 2s), Bytes(4, 0xFF));
         EXPECT_GE(Clock::now() - sent, 1500ms);
         EXPECT_EQ(read_word(link, 0x00100008, 200ms), Bytes(4, 0xFF));
     },
     [](const json& report) { EXPECT_EQ(report["memory_reads"]["count"], 3); }},
    {"NoC",
     {"no-c"},
     [](Link& link) {
         ASSERT_TRUE(connect_monitor(link) && prepare(link));
         link.send("S00200B40,00000180#");
         // Asks for a single byte, so even one 'C' would show.
         EXPECT_EQ(link.receive(1, 1500ms), Bytes());
     },
     [](const json& report) { EXPECT_EQ(report["uploads"][0]["packets"], json::array()); }},
    {"NakBlock",
     {"nak-block=2:2"},
     [](Link& link) {
         ASSERT_TRUE(connect_monitor(link) && prepare(link));
         const UploadLog log = upload(link, kLoader);
         // Block 1 is taken, block 2 is refused twice and then taken, and block 3 is taken: five
         // answers for three blocks.
         EXPECT_EQ(log.answers, (std::vector<int>{kAck, kNak, kNak, kAck, kAck}));
         EXPECT_EQ(log.eot_answer, kAck);
     },
     [](const json& report) {
         const json& upload = report["uploads"][0];
         EXPECT_EQ(upload["resends"], 2);
         EXPECT_EQ(upload["packets"][1]["answer"], "NAK");
         // Entry 3 is the third sending of block 2, after block 1 and two refused copies.
         EXPECT_EQ(upload["packets"][3]["block"], 2);
         EXPECT_EQ(upload["packets"][3]["resend"], true);
         EXPECT_EQ(upload["complete"], true);
     }},
    {"FinalNak",
     {"final-nak"},
     [](Link& link) {
         ASSERT_TRUE(connect_monitor(link) && prepare(link));
         EXPECT_EQ(upload(link, kLoader).eot_answer, kNak);
     },
     [](const json& report) {
         EXPECT_EQ(report["uploads"][0]["eot"], "NAK");
         // All packets were accepted, yet without an acknowledged EOT the upload does not count as
         // complete.
         EXPECT_EQ(report["uploads"][0]["complete"], false);
     }},
    {"HangupAfterPage",
     {"hangup-after-page=3"},
     [](Link& link) {
         loader_running(link);
         // Pages count from 0, so page 3 is the fourth. Its answer still arrives before the line
         // drops.
         EXPECT_EQ(send_pages(link, test_image(), 0, 3), "YYYY");
         EXPECT_TRUE(link.closed_within(2s));
     },
     [](const json& report) { EXPECT_EQ(report["page_commands"]["count"], 4); }},
    {"StallAfterPage",
     {"stall-after-page=3"},
     [](Link& link) {
         loader_running(link);
         EXPECT_EQ(send_pages(link, test_image(), 0, 3), "YYYY");
         EXPECT_EQ(send_page(link, test_image(), 4, 500ms), -1);
         // The line stays open, which is what sets a stall apart from a hang-up.
         EXPECT_FALSE(link.closed_within(100ms));
     },
     [](const json& report) { EXPECT_EQ(report["page_commands"]["count"], 4); }},
};

// Test names in CTest come from these.
void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

class SimFaultTest : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimFaultTest, FaultIsObservableByTheHost) {
    const FaultCase& fault = GetParam();
    std::vector<std::string> args;
    for (const std::string& argument : fault.faults) {
        args.insert(args.end(), {"--fault", argument});
    }
    start(Transport::Pty, args);
    {
        // Closed at the end of the block. Without --once this alone does not end the simulator.
        auto link = connect(Transport::Pty);
        fault.host(*link);
    }
    // A hang-up fault ends the simulator by itself; the others run until interrupted.
    const std::optional<int> status =
        sim_->exit_status(100ms) ? sim_->exit_status(0s) : interrupt();
    // A fault that was asked for is no failure of the run, so the status is 0.
    EXPECT_EQ(status, 0) << errors();
    const json report = read_report(report_path());
    EXPECT_EQ(report["faults"], json(fault.faults));
    EXPECT_EQ(report["deviations"], json::array());
    fault.report(report);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SimTest, StalledDeviceKeepsWhatItProgrammedAndEndsOnSigterm) {
    const Bytes image = test_image();
    // Two faults at once. Without a count the page is corrupted a single time.
    start(Transport::Pipe, {"--fault", "corrupt-page=0", "--fault", "stall-after-page=1"});
    auto link = connect(Transport::Pipe);
    loader_running(*link);
    // Page 0 is refused and then taken, page 1 is taken at once, and after that the device is
    // silent.
    EXPECT_EQ(send_pages(*link, image, 0, 1), "XYY");
    EXPECT_EQ(send_page(*link, image, 2, 300ms), -1);
    sim_->signal(SIGTERM);
    // The signal is handled as an orderly end: the status is 0 and not -SIGTERM, and the files are
    // written.
    EXPECT_EQ(sim_->exit_status(10s), 0);
    Bytes expected(image.begin(), image.begin() + 512);
    expected.resize(kFlashSize, 0xFF);
    EXPECT_EQ(read_file(flash_path()), expected);
    EXPECT_EQ(read_report(report_path())["faults"], json({"corrupt-page=0", "stall-after-page=1"}));
}

TEST_F(SimTest, AKilledDeviceLeavesNothingWrittenAndItsSocketBehind) {
    start(Transport::Pipe, {"--fault", "killed-after-page=3"});
    auto link = connect(Transport::Pipe);
    loader_running(*link);
    EXPECT_EQ(send_pages(*link, test_image(), 0, 3), "YYYY") << "the last reply still arrives";
    EXPECT_TRUE(link->closed_within(2s));
    // Negative because a signal ended the process. SIGKILL cannot be caught, so nothing is written
    // or removed on the way out.
    EXPECT_EQ(sim_->exit_status(10s), -SIGKILL);
    EXPECT_FALSE(fs::exists(report_path()));
    EXPECT_FALSE(fs::exists(flash_path()));
    EXPECT_TRUE(fs::exists(dir_ / "lumetra-pipe" / "QZ7")) << "as after a crash";
}

TEST_F(SimTest, TheResetButtonBringsTheMonitorBackWithTheFlashAsItWas) {
    const Bytes image = test_image();
    start(Transport::Pipe);
    auto link = connect(Transport::Pipe);
    loader_running(*link);
    // Leaves the loader waiting for the 257 bytes of page 3. The five bytes of a handshake are far
    // too few to complete it, so they bring no answer.
    EXPECT_EQ(send_pages(*link, image, 0, 2), "YYY");
    // The loader waits for page 3 and takes the handshake for page data.
    EXPECT_FALSE(connect_monitor(*link));

    // SIGUSR1 stands for pressing the button.
    sim_->signal(SIGUSR1);
    // The flash is written out at the reset, while the simulator goes on.
    Bytes expected(image.begin(), image.begin() + 3 * 256);
    expected.resize(kFlashSize, 0xFF);
    // The signal takes effect at some later moment. A handshake sent before the reset would still
    // go to the loader, so the test waits until the file shows that the reset has happened.
    const auto deadline = Clock::now() + 5s;
    while (read_file(flash_path()) != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(read_file(flash_path()), expected);
    EXPECT_TRUE(connect_monitor(*link));
    EXPECT_TRUE(prepare(*link));
    EXPECT_EQ(interrupt(), 0) << errors();
    EXPECT_EQ(read_report(report_path())["resets"], 0) << "the button is not the loader's reset";
}

// --- a wrong host ---------------------------------------------------------------------------

struct WrongHostCase {
    // Names the test.
    const char* name;
    // Plays the mistaken host; returns the offset of the byte the deviation must name.
    std::function<std::uint64_t(Link&)> host;
    // Must occur in the deviation found at the offset that host returns.
    const char* words;  // in the deviation's text
};

const WrongHostCase kWrongHosts[] = {
    {"LowerCaseHex",
     [](Link& link) {
         EXPECT_TRUE(connect_monitor(link));
         // prepare would send the read in upper case, so its commands are sent from here.
         for (const std::string& command : kRegisterWrites) {
             link.send(command);
         }
         const std::uint64_t at = link.sent() + 1;  // the first digit after the letter
         link.send("wfffff84c,4#");
         EXPECT_EQ(link.receive(4, 1s).size(), 4u);  // the monitor still answers
         return at;
     },
     "lower-case hex digits in wfffff84c,4#"},
    {"CrLfAfterCommand",
     [](Link& link) {
         link.send(Bytes{0x80, 0x80, 0x23});
         link.send("N#");
         // Taken before the stray bytes go out, so it is the offset of the CR.
         const std::uint64_t at = link.sent();
         link.send("\r\n");
         // Asks for one byte more than the reply has, so an answer to the stray CR LF would be
         // caught. They were sent before the reply was read.
         EXPECT_EQ(link.receive(3, 200ms), bytes_of("\n\r"));  // and nothing after
         EXPECT_TRUE(prepare(link));
         return at;
     },
     "2 stray byte(s) outside a command: 0D 0A"},
    {"BadCrc",
     [](Link& link) {
         EXPECT_TRUE(connect_monitor(link) && prepare(link));
         link.send("S00200B40,00000180#");
         EXPECT_EQ(link.receive_byte(1s), 'C');
         Bytes bad = packet(1, kLoader.data());
         // One flipped bit in the low CRC byte; the header and the data stay correct.
         bad[132] ^= 0x01;
         // The deviation is reported at the start of the packet, not at the CRC.
         const std::uint64_t at = link.sent();
         link.send(bad);
         EXPECT_EQ(link.receive_byte(1s), kNak);
         // The same block, now correct, is taken: the refusal did not move the receiver on to
         // block 2.
         link.send(packet(1, kLoader.data()));
         EXPECT_EQ(link.receive_byte(1s), kAck);
         return at;
     },
     "block 1: CRC"},
    {"BlockOutOfOrder",
     [](Link& link) {
         EXPECT_TRUE(connect_monitor(link) && prepare(link));
         link.send("S00200B40,00000180#");
         EXPECT_EQ(link.receive_byte(1s), 'C');
         const std::uint64_t at = link.sent();
         // A valid packet with its own CRC. Its number is all that is wrong, because block 1 has
         // not been sent.
         link.send(packet(2, kLoader.data() + 128));
         EXPECT_EQ(link.receive_byte(1s), kNak);
         return at;
     },
     "block byte 0x02 where block 0x01 is due"},
    {"MissingRegisterWrite",
     [](Link& link) {
         EXPECT_TRUE(connect_monitor(link));
         std::vector<std::string> writes = kRegisterWrites;
         writes.erase(writes.begin() + 2);
         // The gap shows when the command after it arrives, so the offset is that of WFFFFF080.
         // After five bytes of handshake and two commands of 19 bytes that is 5 + 2 * 19 = 43.
         const std::uint64_t at = link.sent() + writes[0].size() + writes[1].size();
         EXPECT_TRUE(prepare(link, writes));
         // The omission is reported but does not stop the upload.
         EXPECT_EQ(upload(link, kLoader).eot_answer, kAck);
         return at;
     },
     "missing WFFFFF124,FFFFFFFF# before WFFFFF080,00000000#"},
    {"WrongCheckByte",
     [](Link& link) {
         loader_running(link);
         const Bytes page = page_of(test_image(), 0);
         std::uint8_t check = 0;
         for (std::uint8_t byte : page) {
             check ^= byte;
         }
         link.send(page);
         const std::uint64_t at = link.sent();
         // Sent after the page and apart from it, so that at is the offset of this one byte.
         // Flipping its top bit makes it differ from the correct check whatever the page holds.
         link.send(Bytes{static_cast<std::uint8_t>(check ^ 0x80)});
         EXPECT_EQ(link.receive_byte(1s), 'X');
         return at;
     },
     "page 0: check byte"},
    {"GoWithoutUpload",
     [](Link& link) {
         EXPECT_TRUE(connect_monitor(link) && prepare(link));
         link.send("S00200B40,00000180#");
         EXPECT_EQ(link.receive_byte(1s), 'C');
         // EOT in place of the first packet. It is acknowledged, but the announced 384 bytes never
         // came, so the upload is not complete.
         link.send(Bytes{kEot});
         EXPECT_EQ(link.receive_byte(1s), kAck);
         const std::uint64_t at = link.sent();
         // No answer is awaited; the mistake is the command itself.
         link.send("G00200B40#");
         return at;
     },
     "go command without a complete upload"},
};

void PrintTo(const WrongHostCase& host, std::ostream* out) {
    *out << host.name;
}

class SimWrongHostTest : public SimTest, public ::testing::WithParamInterface<WrongHostCase> {};

TEST_P(SimWrongHostTest, MistakeIsReportedWithItsOffsetAndFailsTheRun) {
    start(Transport::Pty, {"--once"});
    std::uint64_t offset = 0;
    {
        auto link = connect(Transport::Pty);
        // The host returns an offset counted by its Link, which starts at 0 like the simulator's
        // count for a fresh run.
        offset = GetParam().host(*link);
    }
    // Status 1 tells a run with deviations from a correct one, 0, and from a refused command line,
    // 2.
    EXPECT_EQ(sim_->exit_status(10s), 1) << errors();
    const json report = read_report(report_path());
    EXPECT_TRUE(has_deviation(report, offset, GetParam().words)) << report["deviations"].dump(2);
}

INSTANTIATE_TEST_SUITE_P(WrongHosts, SimWrongHostTest, ::testing::ValuesIn(kWrongHosts),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SimTest, OtherUploadIsRunButReportedAsNotTheLoader) {
    // A program of its own that asks the reset controller for a reset at once.
    const Bytes program = {
        0xFF, 0x00, 0xE0, 0xE3,  // mvn r0, #0xFF
        0x02, 0x0C, 0xC0, 0xE3,  // bic r0, r0, #0x200: 0xFFFFFD00
        0x0D, 0x10, 0xA0, 0xE3,  // mov r1, #0x0D
        0xA5, 0x14, 0x81, 0xE3,  // orr r1, r1, #0xA5000000
        0x00, 0x10, 0x80, 0xE5,  // str r1, [r0]
        0xFE, 0xFF, 0xFF, 0xEA,  // b .
    };
    start(Transport::Pty);
    auto link = connect(Transport::Pty);
    ASSERT_TRUE(connect_monitor(*link) && prepare(*link));
    // Both deviations below are reported at the command that announces the upload.
    const std::uint64_t upload_at = link->sent();
    // 0x80 is 128: the program's 24 bytes filled up to one packet.
    link->send("S00200B40,00000080#");
    ASSERT_EQ(link->receive_byte(1s), 'C');
    Bytes block = program;
    block.resize(128, 0);
    link->send(packet(1, block.data()));
    ASSERT_EQ(link->receive_byte(1s), kAck);
    link->send(Bytes{kEot});
    ASSERT_EQ(link->receive_byte(1s), kAck);
    link->send("G00200B40#");
    // It reset the device: the monitor is back.
    EXPECT_TRUE(connect_monitor(*link));

    // The run worked, but its deviations still make the status 1.
    EXPECT_EQ(interrupt(), 1);
    const json report = read_report(report_path());
    EXPECT_EQ(report["uploads"][0]["loader"], false);
    EXPECT_EQ(report["resets"], 1);
    EXPECT_TRUE(has_deviation(report, upload_at, "not the flash loader"));
    // The host was expected to announce the loader's length, so the command is a deviation of its
    // own beside the content.
    EXPECT_TRUE(has_deviation(report, upload_at, "S00200B40,00000080# where the host sends"));
}

// --- time -----------------------------------------------------------------------------------

TEST_F(SimTest, PacingLatencyAndProgrammingTakeRealTime) {
    // 9600 baud: about 1.04 ms a byte, so a page and its check byte take some 268 ms.
    const Bytes image = test_image();
    start(Transport::Pty, {"--baud", "9600", "--latency-ms", "40", "--program-ms", "30"});
    auto link = connect(Transport::Pty);
    const auto wake = Clock::now();
    ASSERT_TRUE(connect_monitor(*link));
    // The reply cannot be complete sooner than the latency allows.
    EXPECT_GE(Clock::now() - wake, 40ms);
    ASSERT_TRUE(prepare(*link));
    ASSERT_EQ(upload(*link, kLoader).eot_answer, kAck);
    ASSERT_TRUE(go(*link));

    // Taken after the upload, so start-up and the monitor's work do not count.
    const long ticks = sim_->cpu_ticks();
    const auto first = Clock::now();
    EXPECT_EQ(send_page(*link, image, 0, 2s), 'Y');
    const auto took = Clock::now() - first;
    // Sending, programming and latency follow one another, so their times add up: 268 + 30 + 40 =
    // 338 ms.
    EXPECT_GE(took, 268ms + 30ms + 40ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(send_page(*link, image, 1, 2s), 'Y');
    // Waiting for paced bytes is sleeping, not spinning: far below one processor.
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    // A quarter of one processor, in clock ticks. With 100 ticks a second and 0.8 seconds elapsed,
    // fewer than 20 are allowed.
    EXPECT_LT(static_cast<double>(sim_->cpu_ticks() - ticks),
              0.25 * seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
    EXPECT_EQ(interrupt(), 0);
}

TEST_F(SimTest, IdleSimulatorUsesNoProcessor) {
    const long hertz = ::sysconf(_SC_CLK_TCK);
    // Looks up sim_ when called, so it can be defined before the simulator is started.
    const auto ticks_over_a_second = [&] {
        const long before = sim_->cpu_ticks();
        std::this_thread::sleep_for(1s);
        return sim_->cpu_ticks() - before;
    };
    start(Transport::Pty);
    std::this_thread::sleep_for(200ms);  // past start-up
    // A twentieth of one processor over the second: 5 ticks when there are 100 to the second.
    EXPECT_LE(ticks_over_a_second(), hertz / 20) << "waiting for a host";

    auto link = connect(Transport::Pty);
    loader_running(*link);
    EXPECT_LE(ticks_over_a_second(), hertz / 20) << "the loader waiting for a page";
    EXPECT_EQ(interrupt(), 0);
}

// --- several simulators ----------------------------------------------------------------------

// The second of two simulators hangs before it names its port: their --flash-in is a FIFO that
// the first reads to its end and that nobody writes for the second. An interrupt of
// lumetra-sim still ends them both, the first as usual (its flash written out).
TEST_F(SimTest, AnInterruptEndsEverySimulatorEvenOneStillStarting) {
    const fs::path fifo = dir_ / "flash-in";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened once a reader waits (the first simulator), closed at once: that read finds the end.
    std::thread writer([&] {
        const auto deadline = Clock::now() + 20s;
        int fd = -1;
        while (fd < 0 && Clock::now() < deadline) {
            // A non-blocking open for writing fails until the FIFO has a reader, hence the
            // repeated tries. A blocking open would hang the test if no simulator came to read.
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(10ms);
        }
        ::close(fd);
    });
    // Built directly, because start would add a --flash-out without {n}. The writer must already
    // be running: the constructor waits for a PORT line, and the first simulator prints none until
    // its read of the FIFO has ended.
    sim_ =
        std::make_unique<Sim>(std::vector<std::string>{"--pty", "--count", "2", "--flash-in", fifo,
                                                       "--flash-out", dir_ / "flash{n}.bin"},
                              dir_ / "stderr.txt");
    // Before the ASSERT, which may return: destroying a thread that has not been joined ends the
    // whole program.
    writer.join();
    ASSERT_FALSE(sim_->port().empty()) << errors();

    sim_->signal(SIGINT);
    EXPECT_EQ(sim_->exit_status(10s), 2) << "the second never ran";
    // The first simulator read an empty input file, so its flash is erased throughout.
    EXPECT_EQ(read_file(dir_ / "flash1.bin"), Bytes(kFlashSize, 0xFF));
    EXPECT_FALSE(fs::exists(dir_ / "flash2.bin"));
}

// --- usage ----------------------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // A part of the message is enough; the rest of the wording is free to change.
    const char* words;  // in the message on standard error
};

const UsageCase kUsageErrors[] = {
    {"NoPort", {}, "--pty"},
    {"BothPorts", {"--pty", "--pipe", "QZ1"}, "--pty"},
    {"LinkWithoutPty", {"--pipe", "QZ1", "--link", "x"}, "--link"},
    {"UnknownFault", {"--pty", "--fault", "gremlins"}, "bad --fault 'gremlins'"},
    {"PageOutOfRange", {"--pty", "--fault", "corrupt-page=512"}, "0 to 511"},
    {"ReadPageOutOfRange", {"--pty", "--fault", "corrupt-read-page=-1"}, "0 to 511"},
    {"HangupAfterTheLastReadPage", {"--pty", "--fault", "read-hangup-after-page=511"}, "0 to 510"},
    {"NeverStartsTakesNoValue", {"--pty", "--fault", "program-never-starts=1"}, "takes no value"},
    {"PipeNameWithSlash", {"--pipe", "../QZ1"}, "cannot name a pipe"},
    {"FlashInTooLarge", {"--pty", "--flash-in", "/proc/self/exe"}, "the flash holds 131072"},
    {"SharedFlashOut",
     {"--pty", "--count", "2", "--flash-out", "f.bin"},
     "--flash-out must hold {n}"},
    {"SharedPipe", {"--pipe", "QZ1", "--count", "2"}, "--pipe must hold {n}"},
    {"FaultForNoSimulator", {"--pty", "--count", "2", "--fault", "3:silent"}, "1 to 2"},
    {"BadFaultForOne",
     {"--pty", "--count", "2", "--fault", "2:gremlins"},
     "bad --fault 'gremlins'"},
    {"NoSimulators", {"--pty", "--count", "0"}, "--count"},
    {"OneFailsToStart", {"--pipe", "../QZ{n}", "--count", "2"}, "cannot name a pipe"},
    {"PipeNoHostLists", {"--pipe", "QZA"}, "no host would list the pipe 'QZA': a host lists"},
    {"PipeNoHostListsABlankAfterItsDigit", {"--pipe", "QZ5 "}, "'QZ5 ': a host lists"},
    {"PipeNamedByAHexMarkerAlone", {"--pipe", "QZx"}, "no host would list the pipe 'QZx'"},
};

// GoogleTest prints a parameter through this, so a failure shows the case's name and not its
// bytes.
void PrintTo(const UsageCase& usage, std::ostream* out) {
    *out << usage.name;
}

class SimUsageTest : public SimTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(SimUsageTest, RefusesWithAMessageAndStatus2) {
    // Not through start, which would add a port and file options and so hide mistakes such as a
    // missing port.
    sim_ = std::make_unique<Sim>(GetParam().args, dir_ / "stderr.txt");
    // No PORT line may appear before the refusal, or a caller would take the port for usable.
    EXPECT_EQ(sim_->port(), "");
    EXPECT_EQ(sim_->exit_status(10s), 2);
    EXPECT_NE(errors().find(GetParam().words), std::string::npos) << errors();
}

INSTANTIATE_TEST_SUITE_P(Usage, SimUsageTest, ::testing::ValuesIn(kUsageErrors),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
