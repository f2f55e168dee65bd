// One download on a thread of its own, while the window's thread goes on handling its messages
// (paints, clicks on what is enabled, the timer, a close). The download's reports reach the
// controls from the window's thread only: the status line and the bar as the download last left
// them, at most five times a second and never from inside its send and receive loop; a box or a
// change of the history at once, the download waiting until it is done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "protocol/download.h"
#include "ui/form1_controls.h"

namespace lumetra {

// The window shows the download's progress this often at most.
inline constexpr std::chrono::milliseconds ProgressRedrawInterval{200};

// What the download has reported since the window last showed it.
struct TDownloadProgress {
    std::optional<std::string> Status;
    std::optional<std::int32_t> Max;
    std::optional<std::int32_t> Position;
};

class TDownloadThread {
  public:
    using ShowFunction = std::function<void(const TDownloadProgress&)>;

    TDownloadThread(TApplicationControl& application, ShowFunction show);

    // On the window's thread: runs `download` on a thread of its own and handles the window's
    // messages until it has returned. Its result; an exception it raised is raised here.
    DownloadResult Run(const std::function<DownloadResult()>& download);
    // On the window's thread, from a handler that runs while Run waits: handles the window's
    // messages until the download has returned. Returns at once when no download runs, or when
    // the download waits for a box that is on the screen below this handler.
    void WaitForEnd();
    bool Running() const;

    // From the download's thread: kept for the window's next redraw.
    void SetStatus(const std::string& text);
    void SetMax(std::int32_t max);
    void SetPosition(std::int32_t position);
    // From the download's thread: runs `call` on the window's thread, with the progress shown
    // as it stands, and returns once it has run; an exception it raised is raised here.
    void OnWindowThread(const std::function<void()>& call);

  private:
    // One turn of the window's wait: its messages, the download's call, the progress when due.
    void Turn();
    void ShowProgress();

    TApplicationControl& Application;
    ShowFunction Show;

    mutable std::mutex Mutex;
    std::condition_variable CallDone;
    bool Active = false;
    bool Finished = false;
    TDownloadProgress Pending;
    const std::function<void()>* Call = nullptr;
    bool Serving = false;
    std::exception_ptr CallError;
    std::chrono::steady_clock::time_point Shown;
};

}  // namespace lumetra
