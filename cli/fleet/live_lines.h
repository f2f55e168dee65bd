// What a fleet (several downloads at once) shows on standard error. On a terminal, a block of
// live lines, one per running device, redrawn in place by a thread of its own at most ten times
// a second; the lines said about devices (errors, steps off a terminal) go above it. Elsewhere
// only those lines. Any thread may call it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {

class CliObserver;

class LiveLines {
  public:
    // live: a terminal that takes cursor moves, on which the block is drawn.
    explicit LiveLines(bool live);
    LiveLines(const LiveLines&) = delete;
    LiveLines& operator=(const LiveLines&) = delete;
    // Stops the drawing and wipes the block.
    ~LiveLines();

    // The device's line is in the block while one of these lives, or until its Hide.
    class Shown {
      public:
        Shown(LiveLines& lines, std::shared_ptr<const CliObserver> device);
        Shown(const Shown&) = delete;
        Shown& operator=(const Shown&) = delete;
        ~Shown() { Hide(); }
        void Hide();

      private:
        LiveLines& lines_;
        const CliObserver* device_;
    };
    // One line above the block.
    void Print(const std::string& line);
    // One line of a result on standard output, kept apart from the block on a terminal.
    void PrintOut(const std::string& line);
    // The first Ctrl-C's warning: said once, whichever device is first to see it.
    void WarnOnce();
    // The device's line leaves the block before its Shown ends (a download abandoned inside a
    // wait of its link, whose thread will not come back to it).
    void Hide(const CliObserver* device);

  private:
    void Show(std::shared_ptr<const CliObserver> device);
    void Run(std::stop_token stop);
    // With the lock held: the block erased, the cursor where its first line was; then drawn
    // again from rows_.
    void Wipe();
    void Draw();

    const bool live_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    struct Row {
        const CliObserver* device;
        std::string text;
    };
    std::vector<std::shared_ptr<const CliObserver>> devices_;
    std::vector<Row> rows_;  // the block as last drawn, the cursor on the line below it
    bool warned_ = false;
    std::jthread drawer_;  // last: it stops and joins before the members above go
};

}  // namespace lumetra
