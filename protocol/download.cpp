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

// However the download ends: the front end is free again and the link is closed and freed.
class DownloadGuard {
public:
    explicit DownloadGuard(TDownloadHooks& hooks) : hooks_(hooks) {
        hooks_.SetBusy(true);
        hooks_.SetControlsEnabled(false);
    }
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;
    ~DownloadGuard() {
        hooks_.SetBusy(false);
        hooks_.SetControlsEnabled(true);
        std::unique_ptr<TIOObject>& io = hooks_.IO();
        if (io) {
            io->Close();
            io.reset();
        }
    }

private:
    TDownloadHooks& hooks_;
};

DownloadOutcome RunSteps(TDownloadHooks& hooks) {
    const std::int64_t start = QueryPerfCounter();

    const std::string fileName = hooks.FileName();
    if (!ImageFileExists(fileName)) {
        hooks.ShowMessageBox("Can not find the file", "error");
        return DownloadOutcome::FileMissing;
    }
    // Read now, before anything is started on the device: a file that cannot be read raises
    // here and leaves the device as it was.
    const std::string contents = ReadFileToString(fileName);
    if (contents.size() < SmallestImage || contents.size() > LargestImage) {
        hooks.ShowMessageBox("The image must be 130817 to 131072 bytes", "error");
        return DownloadOutcome::ImageSize;
    }

    std::unique_ptr<TIOObject>& io = hooks.IO();
    io = TIOObject::CreateLink(hooks.PortName());
    if (!io) {
        hooks.ShowMessageBox("Error, cound not connect to calculator", "error");
        return DownloadOutcome::PortUnavailable;
    }
    // The most recently used file goes last; only a download that got a link moves it.
    const int index = hooks.HistoryIndexOf(fileName);
    if (index >= 0) {
        hooks.HistoryRemove(index);
    }
    hooks.HistoryAppend(fileName);

    if (!ConnectMonitor(*io)) {
        hooks.ShowMessageBox("Unable to connect", "Error");
        return DownloadOutcome::MonitorSilent;
    }
    if (!PrepareDevice(*io)) {
        return DownloadOutcome::PrepareFailed;
    }
    if (!XModemSend(hooks, TAB(LoaderImage.begin(), LoaderImage.end()), LoaderAddress)) {
        return DownloadOutcome::UploadFailed;
    }
    SendString(*io, GoCommand(LoaderAddress));

    const bool streamed = SendFlashImage(hooks, TAB(contents.begin(), contents.end()));

    const std::int64_t end = QueryPerfCounter();
    hooks.SetStatus("sent in " + std::to_string((end - start) / PerfFrequency) + " seconds");
    return streamed ? DownloadOutcome::Done : DownloadOutcome::StreamFailed;
}

}  // namespace

DownloadOutcome RunDownload(TDownloadHooks& hooks) {
    if (hooks.Busy()) {
        return DownloadOutcome::Busy;
    }
    DownloadGuard guard(hooks);
    return RunSteps(hooks);
}

}  // namespace lumetra
