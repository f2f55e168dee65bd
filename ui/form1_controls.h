// The few control kinds the download window's logic needs, each reduced to what the logic
// does with it. A toolkit view (Qt, Win32) implements them over its own widgets; the tests
// implement them in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "utils/utils.h"

namespace lumetra {

// A combo box: either a drop-down list (the text is the selected item's, empty when none is
// selected) or an edit field with a drop-down list (the text is the edit field's).
class TComboBoxControl {
  public:
    virtual ~TComboBoxControl() = default;

    virtual int Count() = 0;
    virtual std::string Item(int index) = 0;
    // Removing the selected item leaves nothing selected; removing another keeps the selection.
    virtual void Delete(int index) = 0;
    // Appends after the last item; the selection and the edit text stay as they are.
    virtual void Append(const std::string& item) = 0;
    // Replaces every item; the edit text stays as it is.
    virtual void SetItems(const TStringList& items) = 0;
    // -1 selects nothing.
    virtual void SetItemIndex(int index) = 0;
    virtual std::string Text() = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class TButtonControl {
  public:
    virtual ~TButtonControl() = default;
    virtual void SetEnabled(bool enabled) = 0;
    // Gives the button the keyboard focus, when its window is the active one.
    virtual void SetFocus() = 0;
};

class TLabelControl {
  public:
    virtual ~TLabelControl() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    // What assistive technology reads after the caption, and a pointer's tip shows: lines
    // that say more than the caption has room for; empty for none. The caption keeps its look.
    virtual void SetDetails(const std::string& details) = 0;
};

// Minimum 0; the logic sets the maximum and the position.
class TProgressBarControl {
  public:
    virtual ~TProgressBarControl() = default;
    virtual void SetMax(std::int32_t max) = 0;
    virtual void SetPosition(std::int32_t position) = 0;
};

class TOpenDialogControl {
  public:
    virtual ~TOpenDialogControl() = default;
    // Shows the dialog with `fileName` in its name field (a name with wildcards is taken as a
    // pattern for the listing). The chosen file's full path, or nothing when cancelled.
    virtual std::optional<std::string> Execute(const std::string& fileName) = 0;
};

// The window itself: outer position and size in screen pixels, and its close request.
class TWindowControl {
  public:
    virtual ~TWindowControl() = default;
    virtual std::int32_t Left() = 0;
    virtual std::int32_t Top() = 0;
    virtual std::int32_t Width() = 0;
    virtual std::int32_t Height() = 0;
    virtual void SetLeft(std::int32_t left) = 0;
    virtual void SetTop(std::int32_t top) = 0;
    virtual void SetWidth(std::int32_t width) = 0;
    virtual void SetHeight(std::int32_t height) = 0;
    // Asks the toolkit to close the window: the same path as the title-bar close box.
    virtual void Close() = 0;
};

// The application object: its modal boxes, its message pump and its end.
class TApplicationControl {
  public:
    virtual ~TApplicationControl() = default;
    // Modal; the text, the caption, an OK button and no icon. Returns once dismissed. `cause`,
    // when not empty, is a part of the box's own under the text: lines that say why and what to
    // do.
    virtual void MessageBox(const std::string& text, const std::string& caption,
                            const std::string& cause) = 0;
    // The standard report of an error raised in a handler: modal, the error's text, the
    // application's title as caption, an error icon and OK.
    virtual void ShowErrorReport(const std::string& text) = 0;
    // Handles every pending message and returns without waiting for more.
    virtual void ProcessMessages() = 0;
    // Handles every pending message; when there is none, sleeps until one comes, Wake is
    // called or `longest` has passed.
    virtual void WaitMessages(std::chrono::milliseconds longest) = 0;
    // From any thread: ends the sleep of the WaitMessages under way, or of the next one.
    virtual void Wake() = 0;
    // Asks the message loop to stop at its next turn.
    virtual void Terminate() = 0;
};

}  // namespace lumetra
