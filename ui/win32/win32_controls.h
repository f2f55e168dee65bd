// The window's control kinds over Windows controls, with the behaviour the logic relies on
// spelled out where the controls leave it open: a combo box keeps its selection and its edit
// text when items come and go, a progress bar clamps its position. The application object
// owns the message loop, its modal boxes and its pump.
#pragma once

#include <windows.h>
// windows.h names MessageBoxA "MessageBox"; the application object has an operation of that
// name, which every file must see under the same name.
#undef MessageBox

#include <memory>
#include <optional>
#include <string>

#include "ui/form1_controls.h"

namespace lumetra {

// A window's text in UTF-8. Every text goes to the controls and comes back through the wide
// calls: a name is never passed through the ANSI code page, which would make it another.
std::string WindowText(HWND window);

class TWin32ComboBox final : public TComboBoxControl {
  public:
    // `editable`: a CBS_DROPDOWN box, whose text is its edit field's; otherwise a
    // CBS_DROPDOWNLIST box, whose text is the selected item's.
    TWin32ComboBox(HWND box, bool editable) : Box(box), Editable(editable) {}
    int Count() override;
    std::string Item(int index) override;
    void Delete(int index) override;
    void Append(const std::string& item) override;
    void SetItems(const TStringList& items) override;
    void SetItemIndex(int index) override;
    std::string Text() override;
    void SetText(const std::string& text) override;
    void SetEnabled(bool enabled) override;

  private:
    int Selected();

    HWND Box;
    bool Editable;
};

class TWin32Button final : public TButtonControl {
  public:
    explicit TWin32Button(HWND button) : Button(button) {}
    void SetEnabled(bool enabled) override { ::EnableWindow(Button, enabled ? TRUE : FALSE); }
    void SetFocus() override;

  private:
    HWND Button;
};

// The details are the label's tip, shown while the pointer rests on it (the label notifies),
// and the text of `details`, a label of their own shown only while there are any.
class TWin32Label final : public TLabelControl {
  public:
    TWin32Label(HWND label, HWND details) : Label(label), DetailsLabel(details) {}
    TWin32Label(const TWin32Label&) = delete;
    TWin32Label& operator=(const TWin32Label&) = delete;
    ~TWin32Label() override;
    void SetCaption(const std::string& caption) override;
    void SetDetails(const std::string& details) override;

  private:
    HWND Label;
    HWND DetailsLabel;
    HWND Tip = nullptr;
    std::wstring Details;  // the tip's text, kept while the tip shows it
};

// A maximum below 1 shows an empty bar; a position outside the range is clamped.
class TWin32ProgressBar final : public TProgressBarControl {
  public:
    explicit TWin32ProgressBar(HWND bar) : Bar(bar) {}
    void SetMax(std::int32_t max) override;
    void SetPosition(std::int32_t position) override;

  private:
    HWND Bar;
    std::int32_t Max = 100;
    std::int32_t Position = 0;
};

// The system's file-open dialog: the filter entries "scripts" for *.run and *.dat, then
// "Images (*.bin)", chosen, and "All files (*.*)"; existing files only, no read-only box,
// resizable.
class TWin32OpenDialog final : public TOpenDialogControl {
  public:
    explicit TWin32OpenDialog(HWND owner) : Owner(owner) {}
    // Raises when the dialog itself fails (not when the user cancels).
    std::optional<std::string> Execute(const std::string& fileName) override;

  private:
    HWND Owner;
};

class TWin32Application final : public TApplicationControl {
  public:
    // `title` captions the error report.
    explicit TWin32Application(std::string title) : Title(std::move(title)) {}

    // The window that owns the boxes and whose keys go through the dialog navigation (Tab,
    // arrow keys). Set once it exists.
    void SetMainWindow(HWND window) { Window = window; }

    // With a cause: a task dialog whose main instruction is the text and whose content is the
    // cause; where the system has none, a message box with the cause under the text.
    void MessageBox(const std::string& text, const std::string& caption,
                    const std::string& cause) override;
    void ShowErrorReport(const std::string& text) override;
    void ProcessMessages() override;
    void WaitMessages(std::chrono::milliseconds longest) override;
    void Wake() override;
    // Posts the quit message; the loop stops when it arrives.
    void Terminate() override;

    // The message loop: handles messages, sleeping while there are none, until the quit
    // message has arrived (here or in the pump).
    void Run();
    bool Terminated() const { return Ended; }

  private:
    // Handles one message; false when none was waiting.
    bool HandleMessage();
    HWND Owner() const;

    struct THandleCloser {
        void operator()(HANDLE handle) const { ::CloseHandle(handle); }
    };

    std::string Title;
    HWND Window = nullptr;
    bool Ended = false;
    // Set by Wake, from any thread; a wait ends when it is set, and clears it.
    std::unique_ptr<void, THandleCloser> Woken{::CreateEventA(nullptr, FALSE, FALSE, nullptr)};
};

}  // namespace lumetra
