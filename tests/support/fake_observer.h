// An observer that records everything a download reports, in order.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/download.h"
#include "protocol/download_observer.h"
#include "support/scripted_link.h"

namespace lumetra::test {

struct Message {
    std::string text, caption;
    bool operator==(const Message&) const = default;
};

// The failure a message was shown with: what a front end makes the cause from.
struct ShownFailure {
    DownloadOutcome outcome;
    bool portLost;
    std::optional<std::int32_t> pagesTaken;  // once the loader started
};

class FakeObserver : public DownloadObserver {
  public:
    std::vector<Message> messages;
    // Beside each message that ended the download, the failure it was shown with.
    std::vector<ShownFailure> failures;
    std::vector<std::string> statuses;
    std::vector<std::int32_t> maxima, positions;
    // Every call in order: "max N", "position N", "status T", "message T", "pump",
    // "link open"; a scripted link may log its reads and writes here too.
    std::vector<std::string> events;
    // Runs inside every message pump (a test may throw from it).
    std::function<void()> onPump;
    // Answers every stop question; none: never stop.
    std::function<bool()> stopWhen;
    // The steps begun, as "phase N attempt A".
    std::vector<std::string> phases;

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
    void ShowFailure(const std::string& text, const std::string& caption,
                     const DownloadResult& failure) override {
        failures.push_back(
            {failure.Outcome, failure.PortLost,
             failure.Stream ? std::optional(failure.Stream->PagesTaken) : std::nullopt});
        ShowMessageBox(text, caption);
    }
    void ProcessMessages() override {
        events.push_back("pump");
        if (onPump) {
            onPump();
        }
    }
    void LinkOpened() override { events.push_back("link open"); }
    void PhaseStarted(DownloadPhase phase, int attempt) override {
        phases.push_back("phase " + std::to_string(static_cast<int>(phase)) + " attempt " +
                         std::to_string(attempt));
    }
    bool StopRequested() override { return stopWhen && stopWhen(); }

    bool SawLinkOpen() const {
        return std::find(events.begin(), events.end(), "link open") != events.end();
    }
};

// A scripted link and an observer, the two logging into one list of events.
struct ScriptedSession {
    FakeObserver observer;
    std::unique_ptr<ScriptedLink> owned = std::make_unique<ScriptedLink>();
    ScriptedLink* link = owned.get();

    ScriptedSession() { link->events = &observer.events; }
};

}  // namespace lumetra::test
