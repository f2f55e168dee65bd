#include "ui/download_thread.h"

#include <thread>
#include <utility>

namespace lumetra {

TDownloadThread::TDownloadThread(TApplicationControl& application, ShowFunction show)
    : Application(application), Show(std::move(show)) {}

bool TDownloadThread::Running() const {
    const std::lock_guard lock(Mutex);
    return Active;
}

DownloadResult TDownloadThread::Run(const std::function<DownloadResult()>& download) {
    {
        const std::lock_guard lock(Mutex);
        Active = true;
        Finished = false;
        Pending = {};
    }
    std::optional<DownloadResult> result;
    std::exception_ptr error;
    {
        // Joined however the wait ends: the download never outlives the window's part in it.
        std::jthread worker([&] {
            try {
                result = download();
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(Mutex);
                Finished = true;
            }
            Application.Wake();
        });
        for (;;) {
            {
                const std::lock_guard lock(Mutex);
                if (Finished) {
                    break;
                }
            }
            Turn();
        }
    }
    ShowProgress();
    {
        const std::lock_guard lock(Mutex);
        Active = false;
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return *result;
}

void TDownloadThread::WaitForEnd() {
    for (;;) {
        {
            const std::lock_guard lock(Mutex);
            if (!Active || Finished || Serving) {
                return;
            }
        }
        Turn();
    }
}

void TDownloadThread::Turn() {
    Application.WaitMessages(ProgressRedrawInterval);
    const std::function<void()>* call = nullptr;
    {
        const std::lock_guard lock(Mutex);
        if (Call != nullptr && !Serving) {
            call = Call;
            Serving = true;
        }
    }
    if (call != nullptr) {
        ShowProgress();
        std::exception_ptr error;
        try {
            (*call)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(Mutex);
            Call = nullptr;
            Serving = false;
            CallError = error;
        }
        CallDone.notify_all();
    }
    if (std::chrono::steady_clock::now() - Shown >= ProgressRedrawInterval) {
        ShowProgress();
    }
}

void TDownloadThread::ShowProgress() {
    TDownloadProgress progress;
    {
        const std::lock_guard lock(Mutex);
        progress = std::exchange(Pending, {});
    }
    Shown = std::chrono::steady_clock::now();
    if (progress.Status || progress.Max || progress.Position) {
        Show(progress);
    }
}

void TDownloadThread::SetStatus(const std::string& text) {
    const std::lock_guard lock(Mutex);
    Pending.Status = text;
}

void TDownloadThread::SetMax(std::int32_t max) {
    const std::lock_guard lock(Mutex);
    Pending.Max = max;
}

void TDownloadThread::SetPosition(std::int32_t position) {
    const std::lock_guard lock(Mutex);
    Pending.Position = position;
}

void TDownloadThread::OnWindowThread(const std::function<void()>& call) {
    std::unique_lock lock(Mutex);
    Call = &call;
    lock.unlock();
    Application.Wake();
    lock.lock();
    CallDone.wait(lock, [&] { return Call == nullptr; });
    if (std::exception_ptr error = std::exchange(CallError, nullptr)) {
        std::rethrow_exception(error);
    }
}

}  // namespace lumetra
