// The download window on Win32: a top-level window with a fixed dialog frame, its controls as
// real Windows controls with their names' ids, geometry, captions and tab order, the
// one-second timer, files dropped on it, and the window's logic (TForm1) over them. The layout
// is in pixels at 96 per inch; at another dpi (the monitor's, followed when it changes) the
// whole of it, font included, is scaled by dpi/96.
#pragma once

#include "ui/win32/win32_controls.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "ui/form1.h"
#include "ui/win32/window_font.h"

namespace lumetra {

// The controls' ids, for GetDlgItem. Clear of IDOK and IDCANCEL, which Enter and Esc send.
enum TForm1ControlId : int {
    IdComboBox1 = 101,
    IdButton1,
    IdButton15,
    IdProgressBar3,
    IdComboBox4,
    IdButton14,
    IdLabel22,
    IdLabel32,
    IdLabel33,
    IdFailureLines,
};

class TForm1Window final : private TWindowControl {
  public:
    // The window is created hidden, and FormCreate runs. `endSession` ends the program at once
    // when the user logs off or the system shuts down; it saves nothing.
    TForm1Window(TForm1Services services, std::function<void()> endSession);
    ~TForm1Window() override;
    TForm1Window(const TForm1Window&) = delete;
    TForm1Window& operator=(const TForm1Window&) = delete;

    // The window's class name, for finding it from outside.
    static constexpr const wchar_t* ClassName = L"TForm1";
    // The client area as laid out, in layout pixels; a stored outer size may make it larger or
    // smaller.
    static constexpr int LaidOutWidth = 315;
    static constexpr int LaidOutHeight = 173;
    // The outer position as laid out, in screen pixels, at every dpi.
    static constexpr int LaidOutLeft = 195;
    static constexpr int LaidOutTop = 111;

    HWND Handle() const { return Window.get(); }
    // Shows and activates the window, the port box focused.
    void Show();
    // The message loop of the program, its boxes and its pump.
    TWin32Application& Application() { return App; }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);
    void DropFiles(HDROP drop);
    // Runs a handler; an error it raises goes to the standard error report.
    void Guarded(const std::function<void()>& handler);
    HWND Control(const wchar_t* className, const std::string& caption, DWORD style, int id);
    // The outer size, frame included, of a client area of layout pixels, at the window's dpi.
    SIZE OuterFor(int clientWidth, int clientHeight) const;
    // The font for `dpi`, on every control.
    void UseDpi(UINT dpi);
    // Every control where the layout puts it at the window's dpi, in its client area as it is:
    // the status line and the progress bar follow the width, Close keeps its distances to the
    // right and bottom edges.
    void Layout();
    // In another language than English: each label as wide as its text, ending where the boxes
    // begin, which move right as far as the longer label needs; each button as wide as its
    // caption needs, Browse beside the file box; the window as wide as they need.
    void FitTexts();
    void DrawFailureLines(const DRAWITEMSTRUCT& item) const;
    int Scale(int length) const { return Scaled(length, Dpi); }

    // Outer placement, frame included: the position in screen pixels, the size in layout
    // pixels, so that a size kept at one dpi is the same size at another.
    std::int32_t Left() override;
    std::int32_t Top() override;
    std::int32_t Width() override;
    std::int32_t Height() override;
    void SetLeft(std::int32_t left) override;
    void SetTop(std::int32_t top) override;
    void SetWidth(std::int32_t width) override;
    void SetHeight(std::int32_t height) override;
    void Close() override;

    struct TWindowDestroyer {
        void operator()(HWND window) const { ::DestroyWindow(window); }
    };

    std::function<void()> EndSession;
    // Outlives the controls that draw with it.
    TFont Font;
    // Empty once the window has been destroyed.
    std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDestroyer> Window;
    UINT Dpi = LayoutDpi;
    // What the captions need of the layout, in layout pixels; as laid out in English.
    struct TFitted {
        int Label22Left = 0, Label22Width = 52, Label32Left = 32, Label32Width = 16;
        int BoxShift = 0;
        int Button1Width = 75, Button15Width = 75, Button14Width = 75;
        int ClientWidth = LaidOutWidth;
    } Fitted;
    // Created in tab order; the labels take no focus. Each box's label comes just before it,
    // which is where assistive technology looks for the box's name.
    HWND Label22;
    HWND ComboBox1;
    HWND Button1;
    HWND Button15;
    HWND ProgressBar3;
    HWND Label32;
    HWND ComboBox4;
    HWND Button14;
    HWND Label33;
    // Under the bar, beside Close: the last failure's lines, until the next download.
    HWND FailureLines;
    // The control that had the focus when the window was last deactivated.
    HWND LastFocus = nullptr;

    TWin32ComboBox PortBox{ComboBox1, false};
    TWin32ComboBox FileBox{ComboBox4, true};
    TWin32Button CloseButton{Button1};
    TWin32Button DownloadButton{Button15};
    TWin32Button BrowseButton{Button14};
    TWin32Label StatusLine{Label33, FailureLines};
    TWin32ProgressBar Progress{ProgressBar3};
    TWin32OpenDialog OpenDialog{Window.get()};
    TWin32Application App{"Lumetra"};
    std::unique_ptr<TForm1> Form;
};

}  // namespace lumetra
