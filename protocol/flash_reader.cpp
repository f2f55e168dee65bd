#include "protocol/flash_reader.h"

#include <algorithm>
#include <array>
#include <thread>

#include "protocol/loader_image.h"
#include "protocol/monitor.h"
#include "protocol/reader_image.h"
#include "protocol/timeouts.h"
#include "protocol/xmodem.h"

namespace lumetra {

namespace {

// The reading program's line (reader/reader.s): its first byte, then one command at a time.
constexpr std::uint8_t ReaderHello = 'R';
constexpr std::uint8_t WholeFlash = 'F';
constexpr std::uint8_t PageAgain = 'P';
constexpr std::uint8_t Sums = 'S';
constexpr std::uint8_t End = 'E';
constexpr std::int32_t SumSize = 4;
constexpr std::int32_t FrameSize = FlashPageSize + SumSize;

// The download's preparation (PrepareDevice) without its first two writes: those go to the
// flash controller (its command register, with the very command the loader ends with, and its
// mode register, the timing the controller programs with). A read needs neither: the monitor's
// read-word reads the flash through the same memory range without them. The writes that stay
// touch the interrupt controller and a peripheral outside the flash controller, so that the
// program meets the device in the state the loader meets it in (nothing fires while it polls
// the serial port); none of them changes the flash.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> BeforeTheRead = {{
    {0xFFFFF124, 0xFFFFFFFF},
    {0xFFFFF080, 0x00000000},
    {0xFFFFF128, 0x00000004},
}};
constexpr std::uint32_t ReadRegister = 0xFFFFF84C;
constexpr std::pair<std::uint32_t, std::uint32_t> AfterTheRead = {0xFFFFF844, 0x00010000};

std::uint32_t LittleEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// XModemSend says its failures in a message box; here a failed upload only means the
// read-word way takes over, so they are kept from the front end.
class QuietUpload final : public DownloadObserver {
  public:
    explicit QuietUpload(DownloadObserver& front) : front_(front) {}
    void SetStatus(const std::string&) override {}
    void SetProgressMax(std::int32_t) override {}
    void SetProgressPosition(std::int32_t) override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
    void ProcessMessages() override { front_.ProcessMessages(); }
    void LinkOpened() override {}
    bool StopRequested() override { return front_.StopRequested(); }

  private:
    DownloadObserver& front_;
};

enum class Start { Answered, Silent, Stopped };

// The preparation, the upload and the go command; Answered once the program's first byte came.
Start StartReader(TIOObject& io, DownloadObserver& observer) {
    observer.PhaseStarted(DownloadPhase::StartingReader, 1);
    if (!PrepareForReading(io)) {
        return Start::Silent;
    }
    QuietUpload quiet(observer);
    const TAB program(ReaderImage.begin(), ReaderImage.end());
    if (XModemSend(io, quiet, program, LoaderAddress).End != XModemEnd::Sent) {
        return observer.StopRequested() ? Start::Stopped : Start::Silent;
    }
    SendString(io, GoCommand(LoaderAddress));
    return io.ReadByte(ReaderStartTimeout) == ReaderHello ? Start::Answered : Start::Silent;
}

// Lets what the program still sends pass until the line falls silent.
void LetTheStreamPass(TIOObject& io) {
    std::uint8_t scratch[256];
    for (std::int32_t drained = 0; drained <= StreamDrainBytes;) {
        const std::int32_t got = io.Read(scratch, sizeof scratch, LineQuietTimeout);
        if (got == 0) {
            return;
        }
        drained += got;
    }
}

enum class Frame { Good, Hurt, Short, Silent };

// Up to `size` bytes, for as long as they keep coming: the program computes a page's sum as it
// goes, so a slow device takes longer for the whole, never a second between two bytes.
std::int32_t ReadWhileComing(TIOObject& io, std::uint8_t* into, std::int32_t size) {
    std::int32_t got = 0;
    while (got < size) {
        const std::int32_t more = io.Read(into + got, size - got, ReaderFrameTimeout);
        if (more == 0) {
            break;
        }
        got += more;
    }
    return got;
}

// A stream at the line's pace would wake the host for every byte or two as it trickles in.
// Once the frames come at that pace, each frame is let gather in the port's buffer until the
// line can have brought it whole, counted from the first whole frame so that no lateness adds
// up, and then read at once. A faster link (an emulator's pipe) is never held back.
class FramePace {
  public:
    void Before(std::int32_t frame) const {
        if (paced_) {
            std::this_thread::sleep_until(first_ + LineTime * (frame - firstFrame_));
        }
    }
    void After(std::int32_t frame, std::chrono::steady_clock::time_point began) {
        const auto now = std::chrono::steady_clock::now();
        if (!paced_ && now - began >= LineTime / 2) {
            paced_ = true;
            first_ = now;
            firstFrame_ = frame;
        }
    }

  private:
    static constexpr auto LineTime = ReaderFrameLineTime;
    bool paced_ = false;
    std::chrono::steady_clock::time_point first_{};
    std::int32_t firstFrame_ = 0;
};

// Reads `size` bytes and the CRC-32 that follows them into `into`.
Frame ReadChecked(TIOObject& io, std::uint8_t* into, std::int32_t size) {
    std::array<std::uint8_t, SumSize> sum{};
    const std::int32_t got = ReadWhileComing(io, into, size);
    if (got == 0) {
        return Frame::Silent;
    }
    if (got != size || ReadWhileComing(io, sum.data(), SumSize) != SumSize) {
        return Frame::Short;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(into),
                                 static_cast<std::size_t>(size));
    return Crc32(bytes) == LittleEndian(sum.data()) ? Frame::Good : Frame::Hurt;
}

ReadResult Ended(TIOObject& io, ReadResult result, ReadEnd end, std::int32_t page = 0) {
    if (end == ReadEnd::ReaderStopped) {
        result.Address = FlashAddress + static_cast<std::uint32_t>(page * FlashPageSize);
        result.PortLost = !io.IsOpen();
    } else {
        // The program takes the end once it has sent what it was asked for: the device
        // restarts.
        io.WriteByte(End);
    }
    result.End = end;
    return result;
}

// Asks for one page again until its check holds: false when it never does, or nothing comes.
bool AskAgain(TIOObject& io, std::uint8_t* page, std::int32_t number, ReadResult& result) {
    for (int asked = 0; asked < PageAskAgainLimit && io.IsOpen(); ++asked) {
        const std::uint8_t command[] = {PageAgain, static_cast<std::uint8_t>(number & 0xFF),
                                        static_cast<std::uint8_t>(number >> 8)};
        io.Write(command, sizeof command);
        ++result.PagesAskedAgain;
        const Frame frame = ReadChecked(io, page, FlashPageSize);
        if (frame == Frame::Good) {
            return true;
        }
        if (frame == Frame::Silent) {
            return false;
        }
        LetTheStreamPass(io);
    }
    return false;
}

// The whole flash in one stream; the pages whose check failed are asked for again after it.
ReadResult StreamFlash(TIOObject& io, DownloadObserver& observer, ReadResult result) {
    result.Bytes.resize(FlashSize);
    auto* flash = reinterpret_cast<std::uint8_t*>(result.Bytes.data());
    observer.SetProgressMax(FlashPages);
    io.WriteByte(WholeFlash);
    std::vector<std::int32_t> hurt;
    int inARow = 0;
    FramePace pace;
    for (std::int32_t page = 0; page < FlashPages; ++page) {
        pace.Before(page);
        const auto began = std::chrono::steady_clock::now();
        const Frame frame = ReadChecked(io, flash + page * FlashPageSize, FlashPageSize);
        pace.After(page, began);
        if (frame == Frame::Silent) {
            return Ended(io, std::move(result), ReadEnd::ReaderStopped, page);
        }
        if (frame != Frame::Good) {
            hurt.push_back(page);
            if (frame == Frame::Short || ++inARow == HurtInARow) {
                // The stream is out of step: the rest comes page by page.
                for (std::int32_t later = page + 1; later < FlashPages; ++later) {
                    hurt.push_back(later);
                }
                LetTheStreamPass(io);
                break;
            }
        } else {
            inARow = 0;
            observer.SetProgressPosition(page);
        }
        observer.ProcessMessages();
        if (observer.StopRequested()) {
            return Ended(io, std::move(result), ReadEnd::Stopped);
        }
    }
    for (const std::int32_t page : hurt) {
        if (!AskAgain(io, flash + page * FlashPageSize, page, result)) {
            return Ended(io, std::move(result), ReadEnd::ReaderStopped, page);
        }
        observer.SetProgressPosition(page);
        observer.ProcessMessages();
        if (observer.StopRequested()) {
            return Ended(io, std::move(result), ReadEnd::Stopped);
        }
    }
    return Ended(io, std::move(result), ReadEnd::Read);
}

// The sum of every page, and the sum of those sums to check them by.
ReadResult ReadSums(TIOObject& io, DownloadObserver& observer, ReadResult result) {
    observer.SetProgressMax(FlashPages);
    std::array<std::uint8_t, FlashPages * SumSize> sums{};
    for (int asked = 0; asked <= PageAskAgainLimit && io.IsOpen(); ++asked) {
        if (asked > 0) {
            ++result.PagesAskedAgain;
        }
        io.WriteByte(Sums);
        const Frame frame = ReadChecked(io, sums.data(), static_cast<std::int32_t>(sums.size()));
        if (frame == Frame::Silent) {
            break;
        }
        if (frame == Frame::Good) {
            for (std::int32_t page = 0; page < FlashPages; ++page) {
                result.Sums.push_back(LittleEndian(sums.data() + page * SumSize));
            }
            observer.SetProgressPosition(FlashPages - 1);
            return Ended(io, std::move(result), ReadEnd::Read);
        }
        LetTheStreamPass(io);
        if (observer.StopRequested()) {
            return Ended(io, std::move(result), ReadEnd::Stopped);
        }
    }
    return Ended(io, std::move(result), ReadEnd::ReaderStopped);
}

// The read-word way, for the page sums too.
ReadResult ReadWords(TIOObject& io, DownloadObserver& observer, const ReadRequest& request) {
    ReadResult result = ReadPages(io, observer, FlashAddress, FlashPages);
    if (result.End == ReadEnd::Read && request.What == ReadWhat::PageSums) {
        result.Sums = PageSums(result.Bytes);
    }
    return result;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return ~crc;
}

std::vector<std::uint32_t> PageSums(std::string_view bytes) {
    std::vector<std::uint32_t> sums;
    for (std::size_t at = 0; at + FlashPageSize <= bytes.size(); at += FlashPageSize) {
        sums.push_back(Crc32(bytes.substr(at, FlashPageSize)));
    }
    return sums;
}

bool ErasedSums(const std::vector<std::uint32_t>& sums) {
    const std::uint32_t erased = Crc32(std::string(FlashPageSize, '\xFF'));
    return !sums.empty() &&
           std::all_of(sums.begin(), sums.end(), [&](std::uint32_t sum) { return sum == erased; });
}

std::vector<std::int32_t> DifferingSums(const std::vector<std::uint32_t>& sums,
                                        const std::string& image) {
    const std::vector<std::uint32_t> expected = PageSums(PaddedImage(image));
    std::vector<std::int32_t> pages;
    for (std::size_t page = 0; page < std::max(sums.size(), expected.size()); ++page) {
        if (page >= sums.size() || page >= expected.size() || sums[page] != expected[page]) {
            pages.push_back(static_cast<std::int32_t>(page));
        }
    }
    return pages;
}

bool PrepareForReading(TIOObject& io) {
    for (const auto& [address, value] : BeforeTheRead) {
        SendString(io, WriteWordCommand(address, value));
    }
    SendString(io, ReadWordCommand(ReadRegister));
    std::uint8_t word[4];
    if (io.Read(word, sizeof word, MonitorReplyTimeout) != sizeof word) {
        return false;
    }
    SendString(io, WriteWordCommand(AfterTheRead.first, AfterTheRead.second));
    return true;
}

ReadResult ReadCalculator(TIOObject& io, DownloadObserver& observer, const ReadRequest& request) {
    bool stopped = false;
    const auto beforeAttempt = [&](int attempt) {
        observer.PhaseStarted(DownloadPhase::WakingMonitor, attempt);
        stopped = observer.StopRequested();
        return !stopped;
    };
    if (!ConnectMonitor(io, beforeAttempt)) {
        ReadResult result{stopped ? ReadEnd::Stopped : ReadEnd::MonitorSilent, {}};
        result.PortLost = !stopped && !io.IsOpen();
        return result;
    }
    if (request.Words) {
        return ReadWords(io, observer, request);
    }
    switch (StartReader(io, observer)) {
        case Start::Stopped:
            return ReadResult{ReadEnd::Stopped, {}};
        case Start::Silent: {
            if (!io.IsOpen()) {
                ReadResult lost{ReadEnd::ReaderStopped, {}};
                lost.Address = FlashAddress;
                lost.PortLost = true;
                return lost;
            }
            // Whatever the monitor made of the program, it is woken again for read-word.
            observer.PhaseStarted(DownloadPhase::ReadingWords, 1);
            if (!ReconnectMonitor(io)) {
                ReadResult silent{ReadEnd::MonitorSilent, {}};
                silent.PortLost = !io.IsOpen();
                silent.ReaderSilent = true;
                return silent;
            }
            ReadResult result = ReadWords(io, observer, request);
            result.ReaderSilent = true;
            return result;
        }
        case Start::Answered:
            break;
    }
    ReadResult result{ReadEnd::Read, {}};
    result.ByReader = true;
    return request.What == ReadWhat::Flash ? StreamFlash(io, observer, std::move(result))
                                           : ReadSums(io, observer, std::move(result));
}

}  // namespace lumetra
