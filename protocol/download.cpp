#include "protocol/download.h"

#include <string>

#include "protocol/image_file.h"
#include "protocol/loader_image.h"
#include "protocol/monitor.h"
#include "protocol/page_stream.h"
#include "protocol/xmodem.h"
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

}  // namespace

DownloadOutcome DownloadImage(const DownloadRequest& request, DownloadObserver& observer,
                              std::unique_ptr<TIOObject>& io) {
    LinkGuard guard(io);
    const std::int64_t start = QueryPerfCounter();

    if (!ImageFileExists(request.ImagePath)) {
        observer.ShowMessageBox("Can not find the file", "error");
        return DownloadOutcome::FileMissing;
    }
    // Read now, before anything is started on the device: a file that cannot be read raises
    // here and leaves the device as it was.
    std::string contents;
    try {
        contents = ReadFileToString(request.ImagePath);
    } catch (const std::runtime_error& error) {
        throw ImageReadError(error.what());
    }
    if (contents.size() < SmallestImage || contents.size() > LargestImage) {
        observer.ShowMessageBox("The image must be 130817 to 131072 bytes", "error");
        return DownloadOutcome::ImageSize;
    }

    io = request.OpenLink(request.PortName);
    if (!io) {
        observer.ShowMessageBox("Error, cound not connect to calculator", "error");
        return DownloadOutcome::PortUnavailable;
    }
    observer.LinkOpened();

    if (!ConnectMonitor(*io)) {
        observer.ShowMessageBox("Unable to connect", "Error");
        return DownloadOutcome::MonitorSilent;
    }
    if (!PrepareDevice(*io)) {
        return DownloadOutcome::PrepareFailed;
    }
    if (!XModemSend(*io, observer, TAB(LoaderImage.begin(), LoaderImage.end()), LoaderAddress)) {
        return DownloadOutcome::UploadFailed;
    }
    SendString(*io, GoCommand(LoaderAddress));

    const bool streamed = SendFlashImage(*io, observer, TAB(contents.begin(), contents.end()));

    const std::int64_t end = QueryPerfCounter();
    observer.SetStatus("sent in " + std::to_string((end - start) / PerfFrequency) + " seconds");
    return streamed ? DownloadOutcome::Done : DownloadOutcome::StreamFailed;
}

}  // namespace lumetra
