#include "protocol/download.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "protocol/image_file.h"
#include "protocol/loader_image.h"
#include "protocol/monitor.h"
#include "protocol/page_stream.h"
#include "protocol/xmodem.h"
#include "utils/translate.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

// The loader programs exactly LoaderPageCount pages: a longer image would be cut and a shorter
// one would leave it waiting for pages that never come.
constexpr std::size_t SmallestImage = (LoaderPageCount - 1) * 256 + 1;  // 130817
constexpr std::size_t LargestImage = LoaderPageCount * 256;             // 131072

// However the download ends, its link is closed (drain included) and freed.
class LinkGuard {
  public:
    explicit LinkGuard(std::unique_ptr<TIOObject>& io) : io_(io) {}
    LinkGuard(const LinkGuard&) = delete;
    LinkGuard& operator=(const LinkGuard&) = delete;
    ~LinkGuard() {
        if (io_) {
            io_->Close();
            io_.reset();
        }
    }

  private:
    std::unique_ptr<TIOObject>& io_;
};

// A step with the device failed; whether the port went from under it tells the two apart.
DownloadResult Failed(DownloadOutcome outcome, TIOObject& io) {
    DownloadResult result(outcome);
    result.PortLost = !io.IsOpen();
    return result;
}

// Shows the message that ends the download with `failure`; returns that failure.
DownloadResult Ended(DownloadObserver& observer, const std::string& text,
                     const std::string& caption, const DownloadResult& failure) {
    observer.ShowFailure(text, caption, failure);
    return failure;
}

// The loader upload and the page stream show their own message when they fail, before the
// download knows how it ends (the page, whether the port went). The message is held back and
// shown, with that end, once the step has returned; everything else passes at once.
class HeldMessage final : public DownloadObserver {
  public:
    explicit HeldMessage(DownloadObserver& front) : front_(front) {}

    void SetStatus(const std::string& text) override { front_.SetStatus(text); }
    void SetProgressMax(std::int32_t max) override { front_.SetProgressMax(max); }
    void SetProgressPosition(std::int32_t position) override {
        front_.SetProgressPosition(position);
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override {
        message_ = {text, caption};
    }
    void ProcessMessages() override { front_.ProcessMessages(); }
    void LinkOpened() override { front_.LinkOpened(); }
    void PhaseStarted(DownloadPhase phase, int attempt) override {
        front_.PhaseStarted(phase, attempt);
    }
    bool StopRequested() override { return front_.StopRequested(); }

    // Shows the step's message, if it showed one, with the download's end; returns that end.
    DownloadResult Release(const DownloadResult& end) {
        if (message_) {
            front_.ShowFailure(message_->first, message_->second, end);
        }
        return end;
    }

  private:
    DownloadObserver& front_;
    std::optional<std::pair<std::string, std::string>> message_;
};

}  // namespace

std::variant<std::string, DownloadOutcome> ReadImage(const std::string& path,
                                                     DownloadObserver& observer) {
    if (!ImageFileExists(path)) {
        observer.ShowFailure(N_("Can not find the file"), N_("error"),
                             DownloadOutcome::FileMissing);
        return DownloadOutcome::FileMissing;
    }
    std::string contents;
    try {
        // One byte past the largest image tells a file too large from one that fits, however
        // large it is: nothing more is read or held.
        contents = ReadFileUpTo(path, LargestImage + 1);
    } catch (const std::runtime_error& error) {
        throw ImageReadError(error.what());
    }
    if (contents.size() < SmallestImage || contents.size() > LargestImage) {
        observer.ShowFailure(N_("The image must be 130817 to 131072 bytes"), N_("error"),
                             DownloadOutcome::ImageSize);
        return DownloadOutcome::ImageSize;
    }
    return contents;
}

DownloadResult DownloadImage(const DownloadRequest& request, DownloadObserver& observer,
                             std::unique_ptr<TIOObject>& io) {
    LinkGuard guard(io);
    const std::int64_t start = QueryPerfCounter();

    // Read now, before anything is started on the device: a file that cannot be read raises
    // here and leaves the device as it was.
    std::shared_ptr<const std::string> image = request.Image;
    if (!image) {
        auto read = ReadImage(request.ImagePath, observer);
        if (const auto* refused = std::get_if<DownloadOutcome>(&read)) {
            return *refused;
        }
        image = std::make_shared<const std::string>(std::move(std::get<std::string>(read)));
    }
    const std::string& contents = *image;

    io = request.OpenLink(request.PortName);
    if (!io) {
        // TRANSLATORS: "cound" is a slip of the window's own text: translate it as "could".
        return Ended(observer, N_("Error, cound not connect to calculator"), N_("error"),
                     DownloadOutcome::PortUnavailable);
    }
    observer.LinkOpened();

    // Until the loader starts the flash is untouched, and a stop is taken at every step.
    bool stopped = false;
    const auto beforeAttempt = [&](int attempt) {
        observer.PhaseStarted(DownloadPhase::WakingMonitor, attempt);
        stopped = observer.StopRequested();
        return !stopped;
    };
    if (!ConnectMonitor(*io, beforeAttempt)) {
        if (stopped) {
            return DownloadOutcome::Interrupted;
        }
        return Ended(observer, N_("Unable to connect"), N_("Error"),
                     Failed(DownloadOutcome::MonitorSilent, *io));
    }
    if (observer.StopRequested()) {
        return DownloadOutcome::Interrupted;
    }
    if (request.Backup) {
        ReadResult backup = ReadPages(*io, observer, FlashAddress, FlashPages);
        if (backup.End == ReadEnd::Stopped) {
            return DownloadOutcome::Interrupted;
        }
        if (backup.End != ReadEnd::Read || !request.Backup(backup.Bytes)) {
            DownloadResult result = Failed(DownloadOutcome::BackupFailed, *io);
            backup.Bytes.clear();
            result.Backup = std::move(backup);
            return result;
        }
        if (observer.StopRequested()) {
            return DownloadOutcome::Interrupted;
        }
    }
    observer.PhaseStarted(DownloadPhase::PreparingDevice, 1);
    if (!PrepareDevice(*io)) {
        return Ended(observer, N_("the device did not answer the register read"), N_("Error"),
                     Failed(DownloadOutcome::PrepareFailed, *io));
    }
    if (observer.StopRequested()) {
        return DownloadOutcome::Interrupted;
    }
    observer.PhaseStarted(DownloadPhase::UploadingLoader, 1);
    HeldMessage upload(observer);
    const XModemResult sent =
        XModemSend(*io, upload, TAB(LoaderImage.begin(), LoaderImage.end()), LoaderAddress);
    if (sent.End != XModemEnd::Sent) {
        if (observer.StopRequested()) {
            return upload.Release(DownloadOutcome::Interrupted);
        }
        DownloadResult failed = Failed(DownloadOutcome::UploadFailed, *io);
        failed.Upload = sent;
        return upload.Release(failed);
    }
    if (observer.StopRequested()) {
        return DownloadOutcome::Interrupted;
    }
    observer.PhaseStarted(DownloadPhase::StreamingPages, 1);
    SendString(*io, GoCommand(LoaderAddress));

    HeldMessage pages(observer);
    const StreamResult stream = SendFlashImage(*io, pages, TAB(contents.begin(), contents.end()));
    DownloadResult result(DownloadOutcome::Done);
    if (stream.End == StreamEnd::Stopped) {
        result.Outcome = DownloadOutcome::Interrupted;
    } else if (stream.End != StreamEnd::Sent) {
        result = Failed(DownloadOutcome::StreamFailed, *io);
    }
    result.Stream = stream;
    pages.Release(result);

    const std::int64_t end = QueryPerfCounter();
    result.Seconds = (end - start) / PerfFrequency;
    const std::int64_t seconds = result.Seconds;
    // TRANSLATORS: the window's status line after a download; the English says "seconds" even
    // for 1, as the window always has.
    observer.SetStatus(TrPlural("sent in {seconds} seconds", "sent in {seconds} seconds",
                                static_cast<std::uint64_t>(seconds),
                                {{"seconds", std::to_string(seconds)}}));
    return result;
}

}  // namespace lumetra
