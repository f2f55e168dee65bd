// An in-memory toolkit for the window's logic: controls that behave as the real list and
// combo controls do (a removed selection leaves nothing selected, appending keeps the
// selection and the edit text), a settings store that can refuse a value, and an
// application object whose pump and modal boxes run what the test queues.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ui/form1.h"

namespace lumetra::fakes {

// Everything the controls are told, in order: "ComboBox1.enabled=0", "Label33=text", ...
using EventLog = std::vector<std::string>;

// Items, Selected and EditText are public, so a test can set them up and check them directly.
// Selected is -1 when nothing is selected. Of the calls here only SetEnabled writes to the log,
// which is held by reference and must outlive the control.
class FakeComboBox final : public TComboBoxControl {
  public:
    FakeComboBox(std::string name, bool editable, EventLog& log)
        : Name(std::move(name)), Editable(editable), Log(log) {}

    int Count() override { return static_cast<int>(Items.size()); }
    std::string Item(int index) override { return Items.at(index); }
    // Keeps Selected on the same item: with three items and Selected 2, deleting index 0 makes it
    // 1, while deleting index 2 makes it -1. EditText stays as it was. The index must be in range,
    // as nothing checks it before the erase.
    void Delete(int index) override {
        Items.erase(Items.begin() + index);
        if (index == Selected) {
            Selected = -1;
        } else if (index < Selected) {
            --Selected;
        }
    }
    void Append(const std::string& item) override { Items.push_back(item); }
    void SetItems(const TStringList& items) override {
        Items = items;
        Selected = -1;
    }
    // In an editable box, choosing an item also copies it into the edit text; -1 clears the
    // selection and leaves the edit text alone.
    void SetItemIndex(int index) override {
        Selected = index;
        if (Editable && index >= 0) {
            EditText = Items.at(index);
        }
    }
    std::string Text() override {
        if (Editable) {
            return EditText;
        }
        return Selected >= 0 ? Items.at(Selected) : std::string();
    }
    // Selected does not follow, so the edit text may match no item. In a box that is not editable,
    // Text does not report what is set here.
    void SetText(const std::string& text) override { EditText = text; }
    // Logged even when the state does not change, so a test sees repeated calls too.
    void SetEnabled(bool enabled) override {
        Enabled = enabled;
        Log.push_back(Name + ".enabled=" + (enabled ? "1" : "0"));
    }

    const std::string Name;
    const bool Editable;
    TStringList Items;
    int Selected = -1;
    std::string EditText;
    bool Enabled = true;

  private:
    EventLog& Log;
};

class FakeButton final : public TButtonControl {
  public:
    FakeButton(std::string name, bool enabled, EventLog& log)
        : Name(std::move(name)), Enabled(enabled), Log(log) {}
    void SetEnabled(bool enabled) override {
        Enabled = enabled;
        Log.push_back(Name + ".enabled=" + (enabled ? "1" : "0"));
    }
    void SetFocus() override { Log.push_back(Name + ".focus"); }
    const std::string Name;
    bool Enabled;

  private:
    EventLog& Log;
};

struct FakeLabel final : TLabelControl {
    void SetCaption(const std::string& caption) override { Caption = caption; }
    void SetDetails(const std::string& details) override { Details = details; }
    std::string Caption;
    std::string Details;
};

// Keeps the last value of each setter. Position is not clamped to Max, so a test sees exactly what
// was sent.
struct FakeProgressBar final : TProgressBarControl {
    void SetMax(std::int32_t max) override { Max = max; }
    void SetPosition(std::int32_t position) override { Position = position; }
    std::int32_t Max = 100;
    std::int32_t Position = 0;
};

struct FakeOpenDialog final : TOpenDialogControl {
    // Returns at once with the prepared Answer, which stays in place for later calls; while it is
    // unset, the caller gets no file name.
    std::optional<std::string> Execute(const std::string& fileName) override {
        Shown.push_back(fileName);
        return Answer;
    }
    std::vector<std::string> Shown;
    std::optional<std::string> Answer;
};

// The pump, the waits and the modal loops run whatever the test has queued as pending
// messages, on the window's thread; a download's thread queues them with Send.
class FakeApplication final : public TApplicationControl {
  public:
    using Message = std::function<void()>;

    void MessageBox(const std::string& text, const std::string& caption,
                    const std::string& cause) override {
        Boxes.push_back(caption + ": " + text);
        Causes.push_back(cause);
        RunPending();
    }
    void ShowErrorReport(const std::string& text) override {
        Reports.push_back(text);
        RunPending();
    }
    void ProcessMessages() override { RunPending(); }
    void WaitMessages(std::chrono::milliseconds longest) override {
        {
            std::unique_lock lock(Mutex);
            Arrived.wait_for(lock, longest, [this] { return Woken || !Pending.empty(); });
            Woken = false;
        }
        RunPending();
    }
    void Wake() override {
        const std::lock_guard lock(Mutex);
        Woken = true;
        Arrived.notify_all();
    }
    void Terminate() override { ++Terminated; }

    // On the window's thread: a message that comes before the next wait or box.
    void Post(Message message) {
        const std::lock_guard lock(Mutex);
        Pending.push_back(std::move(message));
        Arrived.notify_all();
    }
    // From a download's thread: a message that comes while it runs, handled by the window's
    // next wait; returns once it has been.
    void Send(Message message) {
        std::unique_lock lock(Mutex);
        bool done = false;
        Pending.push_back([&, message = std::move(message)] {
            message();
            const std::lock_guard doneLock(Mutex);
            done = true;
            Handled.notify_all();
        });
        Arrived.notify_all();
        Handled.wait(lock, [&] { return done; });
    }

    std::vector<std::string> Boxes;
    std::vector<std::string> Causes;  // beside each box, the part under its text
    std::vector<std::string> Reports;
    int Terminated = 0;

  private:
    void RunPending() {
        std::deque<Message> now;
        {
            const std::lock_guard lock(Mutex);
            now.swap(Pending);
        }
        for (Message& message : now) {
            message();
        }
    }
    std::mutex Mutex;
    std::condition_variable Arrived, Handled;
    bool Woken = false;
    std::deque<Message> Pending;
};

// Outer placement as the toolkit keeps it; Close runs the window's close path.
class FakeWindow final : public TWindowControl {
  public:
    std::int32_t Left() override { return L; }
    std::int32_t Top() override { return T; }
    std::int32_t Width() override { return W; }
    std::int32_t Height() override { return H; }
    void SetLeft(std::int32_t left) override { L = left; }
    void SetTop(std::int32_t top) override { T = top; }
    void SetWidth(std::int32_t width) override { W = width; }
    void SetHeight(std::int32_t height) override { H = height; }
    // Closed becomes true only if the form agrees to the close request; a refusal leaves it as it
    // was.
    void Close() override {
        if (Form != nullptr && Form->CloseRequest()) {
            Closed = true;
        }
    }

    TForm1* Form = nullptr;
    std::int32_t L = 195, T = 111, W = 321, H = 198;
    bool Closed = false;
};

// The stored values, as seen by every store the window opens.
struct StoreState {
    // Keyed by name alone; the section is checked by FakeStore and not kept.
    std::map<std::string, std::variant<std::int32_t, std::string>> Values;
    std::set<std::string> Unreadable;  // reading these raises, as a value of the wrong type does
    std::set<std::string> Unwritable;  // writing these raises
    // Holds refused reads as well, whereas Writes lists only those that went through.
    std::vector<std::string> Reads;
    std::vector<std::string> Writes;
    // Equal to Released once every opened store has been destroyed.
    int Opened = 0;
    int Released = 0;
};

// Holds no values of its own: all go to the shared StoreState, so what one store writes the next
// one reads. The state must outlive the store.
class FakeStore final : public TSettingsStore {
  public:
    explicit FakeStore(StoreState& state) : S(state) { ++S.Opened; }
    ~FakeStore() override { ++S.Released; }

    std::int32_t ReadInteger(const std::string& section, const std::string& name,
                             std::int32_t defaultValue) override {
        Read(section, name);
        auto it = S.Values.find(name);
        if (it == S.Values.end()) {
            return defaultValue;
        }
        // A name stored as a string makes std::get throw std::bad_variant_access; the default
        // serves only for a missing name.
        return std::get<std::int32_t>(it->second);
    }
    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& defaultValue) override {
        Read(section, name);
        auto it = S.Values.find(name);
        if (it == S.Values.end()) {
            return defaultValue;
        }
        return std::get<std::string>(it->second);
    }
    void WriteInteger(const std::string& section, const std::string& name,
                      std::int32_t value) override {
        // Checked first, so a refused write leaves the old value in place.
        Write(section, name);
        S.Values[name] = value;
    }
    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override {
        Write(section, name);
        S.Values[name] = value;
    }

  private:
    void Read(const std::string& section, const std::string& name) {
        if (section != "window") {
            throw std::logic_error("read outside the section window: " + section);
        }
        // Noted before the refusal below, so a test can see that the value was asked for.
        S.Reads.push_back(name);
        if (S.Unreadable.count(name) != 0) {
            throw std::runtime_error("value " + name + " has the wrong type");
        }
    }
    void Write(const std::string& section, const std::string& name) {
        if (section != "window") {
            throw std::logic_error("write outside the section window: " + section);
        }
        if (S.Unwritable.count(name) != 0) {
            throw std::runtime_error("cannot write " + name);
        }
        S.Writes.push_back(name);
    }
    StoreState& S;
};

// The whole fake window: controls, services and the form over them.
struct FakeForm {
    // Declared first because the controls keep a reference to it. Form comes last, built over the
    // members above it, and is therefore destroyed before them.
    EventLog Log;
    FakeWindow Window;
    FakeApplication Application;
    FakeComboBox ComboBox1{"ComboBox1", false, Log};
    FakeButton Button1{"Button1", true, Log};
    FakeButton Button15{"Button15", false, Log};
    FakeProgressBar ProgressBar3;
    FakeComboBox ComboBox4{"ComboBox4", true, Log};
    FakeButton Button14{"Button14", true, Log};
    FakeLabel Label33;
    FakeOpenDialog OpenDialog1;

    StoreState Store;
    std::string OpenedKey;
    TStringList Ports;
    bool PortListFails = false;
    int PortListCalls = 0;
    // Stands in for the download; the request it was given is kept.
    std::function<DownloadOutcome(DownloadObserver&)> Download;
    DownloadRequest Request;

    // The lambdas capture this object's address, and Window points back at Form, so a FakeForm
    // must stay where it was built.
    TForm1 Form{TForm1Controls{Window, Application, ComboBox1, Button1, Button15, ProgressBar3,
                               ComboBox4, Button14, Label33, OpenDialog1},
                TForm1Services{[this] {
                                   // Counted before the possible throw, so failed attempts are
                                   // included.
                                   ++PortListCalls;
                                   if (PortListFails) {
                                       throw std::runtime_error("serial port entry of wrong type");
                                   }
                                   return Ports;
                               },
                               [this](const std::string& key) {
                                   // The key is recorded but does not choose a state: every key
                                   // opens the same Store.
                                   OpenedKey = key;
                                   return std::make_unique<FakeStore>(Store);
                               },
                               [this](const DownloadRequest& request, DownloadObserver& observer,
                                      std::unique_ptr<TIOObject>&) {
                                   // Kept before Download runs, so Download itself can look at it.
                                   // A test must set Download first, as calling an empty
                                   // std::function throws std::bad_function_call.
                                   Request = request;
                                   return Download(observer);
                               }}};

    FakeForm() { Window.Form = &Form; }
};

}  // namespace lumetra::fakes
