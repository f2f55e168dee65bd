// Download hooks that record everything the download code reports, in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scripted_link.h"
#include "ui/download_hooks.h"
#include "utils/utils.h"

namespace lumetra::testing {

struct Message {
    std::string text, caption;
    bool operator==(const Message&) const = default;
};

class FakeHooks : public TDownloadHooks {
public:
    std::string port, file;
    TStringList history;
    bool busy = false;
    std::unique_ptr<TIOObject> io;

    std::vector<Message> messages;
    std::vector<std::string> statuses;
    std::vector<std::int32_t> maxima, positions;
    // Every call in order: "busy 1", "lock", "unlock", "max N", "position N", "status T",
    // "message T", "pump"; a scripted link may log its reads and writes here too.
    std::vector<std::string> events;
    // Runs inside every message pump (a test may throw from it).
    std::function<void()> onPump;

    std::string PortName() override { return port; }
    std::string FileName() override { return file; }
    int HistoryIndexOf(const std::string& name) override {
        for (std::size_t i = 0; i < history.size(); ++i) {
            if (SameTextIgnoringCase(history[i], name)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void HistoryRemove(int index) override { history.erase(history.begin() + index); }
    void HistoryAppend(const std::string& name) override { history.push_back(name); }
    bool Busy() override { return busy; }
    void SetBusy(bool value) override {
        busy = value;
        events.push_back(value ? "busy 1" : "busy 0");
    }
    std::unique_ptr<TIOObject>& IO() override { return io; }
    void SetControlsEnabled(bool enabled) override {
        events.push_back(enabled ? "unlock" : "lock");
    }
    void SetStatus(const std::string& text) override {
        statuses.push_back(text);
        events.push_back("status " + text);
    }
    void SetProgressMax(std::int32_t max) override {
        maxima.push_back(max);
        events.push_back("max " + std::to_string(max));
    }
    void SetProgressPosition(std::int32_t position) override {
        positions.push_back(position);
        events.push_back("position " + std::to_string(position));
    }
    void ShowMessageBox(const std::string& text, const std::string& caption) override {
        messages.push_back({text, caption});
        events.push_back("message " + text);
    }
    void ProcessMessages() override {
        events.push_back("pump");
        if (onPump) {
            onPump();
        }
    }
};

// Hooks whose link slot holds a scripted link, the two logging into one list of events.
struct ScriptedSession {
    FakeHooks hooks;
    ScriptedLink* link;

    ScriptedSession() {
        auto owned = std::make_unique<ScriptedLink>();
        link = owned.get();
        link->events = &hooks.events;
        hooks.io = std::move(owned);
    }
};

}  // namespace lumetra::testing
