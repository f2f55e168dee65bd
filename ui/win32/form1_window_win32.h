// The download window on Win32: a top-level window with a fixed dialog frame, its controls as
// real Windows controls with their names' ids, geometry, captions and tab order, the
// one-second timer, files dropped on it, and the window's logic (TForm1) over them.
#pragma once

#include "ui/win32/win32_controls.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "ui/form1.h"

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
    // The client area as laid out; a stored outer size may make it larger or smaller.
    static constexpr int LaidOutWidth = 315;
    static constexpr int LaidOutHeight = 173;
    // The outer position as laid out, in screen pixels.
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
    HWND Control(const wchar_t* className, const std::string& caption, DWORD style, int id,
                 int left, int top, int width, int height);
    void FitTexts();
    void Anchor();
    // A control's left, top, width and height in the window's client pixels.
    struct Placement {
        int Left, Top, Width, Height;
    };
    Placement PlacementOf(HWND control) const;

    // Outer placement in screen pixels, frame included.
    std::int32_t Left() override;
    std::int32_t Top() override;
    std::int32_t Width() override;
    std::int32_t Height() override;
    void SetLeft(std::int32_t left) override;
    void SetTop(std::int32_t top) override;
    void SetWidth(std::int32_t width) override;
    void SetHeight(std::int32_t height) override;
    void Close() override;

    struct TFontDeleter {
        void operator()(HFONT font) const { ::DeleteObject(font); }
    };
    struct TWindowDestroyer {
        void operator()(HWND window) const { ::DestroyWindow(window); }
    };

    std::function<void()> EndSession;
    std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter> Font;
    // What the captions of another language need: Close's width, and the least outer width.
    int Button1Width = 75;
    int FittedWidth = 0;
    // Empty once the window has been destroyed.
    std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDestroyer> Window;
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
