#include "ui/win32/form1_window_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "utils/translate.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

constexpr DWORD FrameStyle = WS_CAPTION | WS_SYSMENU;
constexpr DWORD FrameExStyle = WS_EX_DLGMODALFRAME;
constexpr UINT_PTR Timer1 = 1;
// A combo box is created with the height of its closed field plus its drop-down list, eight
// items of 13 pixels; the font sets the closed field's height.
constexpr int ComboBoxHeight = 21;
constexpr int DropDownHeight = 8 * 13 + 2;

std::string LastErrorText(const char* what) {
    return std::string(what) + " (error " + std::to_string(::GetLastError()) + ")";
}

// Once per process: the progress bar's class, and the window's own.
void RegisterWindowClass(WNDPROC windowProc) {
    static const bool registered = [windowProc] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = TForm1Window::ClassName;
        if (::RegisterClassExW(&windowClass) == 0) {
            throw std::runtime_error(LastErrorText("The window class could not be registered"));
        }
        return true;
    }();
    (void)registered;
}

}  // namespace

TForm1Window::TForm1Window(TForm1Services services, std::function<void()> endSession)
    : EndSession(std::move(endSession)),
      // "MS Sans Serif", 11-pixel characters: 8 points at 96 pixels per inch.
      Font(::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif")),
      Window([] {
          RegisterWindowClass(&WindowProc);
          RECT outer{0, 0, LaidOutWidth, LaidOutHeight};
          ::AdjustWindowRectEx(&outer, FrameStyle, FALSE, FrameExStyle);
          HWND window = ::CreateWindowExW(
              FrameExStyle, ClassName, Utf16(TrIn("window title", "Download")).c_str(), FrameStyle,
              LaidOutLeft, LaidOutTop, outer.right - outer.left, outer.bottom - outer.top, nullptr,
              nullptr, ::GetModuleHandleA(nullptr), nullptr);
          if (window == nullptr) {
              throw std::runtime_error(LastErrorText("The window could not be created"));
          }
          return window;
      }()),
      Label22(Control(WC_STATICW, Tr("Connect to"), SS_LEFT, IdLabel22, 0, 8, 52, 13)),
      ComboBox1(Control(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, IdComboBox1,
                        56, 8, 145, ComboBoxHeight + DropDownHeight)),
      Button1(Control(WC_BUTTONW, Tr("Close"), BS_PUSHBUTTON | WS_TABSTOP, IdButton1, 237, 148, 75,
                      25)),
      Button15(Control(WC_BUTTONW, Tr("Download"), BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                       IdButton15, 112, 72, 75, 25)),
      // Its text is never drawn; it is the bar's name for assistive technology.
      ProgressBar3(Control(PROGRESS_CLASSW, Tr("Progress"), 0, IdProgressBar3, 0, 120, 313, 16)),
      Label32(Control(WC_STATICW, Tr("File"), SS_LEFT, IdLabel32, 32, 40, 16, 13)),
      ComboBox4(Control(WC_COMBOBOXW, "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                        IdComboBox4, 56, 40, 145, ComboBoxHeight + DropDownHeight)),
      Button14(Control(WC_BUTTONW, Tr("Browse"), BS_PUSHBUTTON | WS_TABSTOP, IdButton14, 208, 40,
                       75, 25)),
      // One line, centred and clipped as it stands; the text is shown as it is, '&' included.
      // It notifies, so that its tip shows under the pointer.
      Label33(Control(WC_STATICW, "", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY,
                      IdLabel33, 0, 104, 304, 13)),
      FailureLines(Control(WC_STATICW, "", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, IdFailureLines,
                           0, 138, 233, 35)) {
    ::ShowWindow(FailureLines, SW_HIDE);
    if (!ReaderLanguage().IsEnglish()) {
        FitTexts();
    }
    ::SendMessageA(ProgressBar3, PBM_SETRANGE32, 0, 100);
    ::SendMessageA(ProgressBar3, PBM_SETPOS, 0, 0);
    App.SetMainWindow(Window.get());

    Form = std::make_unique<TForm1>(
        TForm1Controls{*this, App, PortBox, CloseButton, DownloadButton, Progress, FileBox,
                       BrowseButton, StatusLine, OpenDialog},
        std::move(services));
    if (::SetTimer(Window.get(), Timer1, Timer1Interval, nullptr) == 0) {
        throw std::runtime_error(LastErrorText("The window's timer could not be started"));
    }
    // From here on the window's messages reach the logic; nothing below raises.
    ::SetWindowLongPtrA(Window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Files dropped anywhere on the window: no control of it takes them, so they come here.
    ::DragAcceptFiles(Window.get(), TRUE);
    Form->FormCreate();
}

TForm1Window::~TForm1Window() {
    if (Window) {
        // The window goes without the logic, which is on its way out.
        ::SetWindowLongPtrA(Window.get(), GWLP_USERDATA, 0);
    }
}

HWND TForm1Window::Control(const wchar_t* className, const std::string& caption, DWORD style,
                           int id, int left, int top, int width, int height) {
    HWND control = ::CreateWindowExW(
        0, className, Utf16(caption).c_str(), WS_CHILD | WS_VISIBLE | style, left, top, width,
        height, Window.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        ::GetModuleHandleA(nullptr), nullptr);
    if (control == nullptr) {
        throw std::runtime_error(LastErrorText("A control of the window could not be created"));
    }
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font.get()), FALSE);
    return control;
}

void TForm1Window::Show() {
    ::ShowWindow(Window.get(), SW_SHOW);
    ::UpdateWindow(Window.get());
}

LRESULT CALLBACK TForm1Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages of the window's creation come before the logic exists; they take the default.
    auto* self = reinterpret_cast<TForm1Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr) {
        return self->HandleMessage(message, wParam, lParam);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TForm1Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = Window.get();
    switch (message) {
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == Timer1) {
                Guarded([this] { Form->Timer1Timer(); });
            }
            return 0;
        case WM_ACTIVATE:
            // As a dialog does: the focus leaves with the window and comes back to where it was,
            // unless that control has been disabled meanwhile.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus != nullptr && ::IsChild(window, focus)) {
                    LastFocus = focus;
                }
            } else if (HWND focus = LastFocus != nullptr ? LastFocus : ComboBox1;
                       ::IsWindowEnabled(focus)) {
                ::SetFocus(focus);
            }
            return 0;
        case WM_DROPFILES:
            DropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_CLOSE:
            // The title-bar close box, the system menu, Alt+F4, the task bar and Close.
            if (Form->CloseRequest()) {
                ::DestroyWindow(window);
            }
            return 0;
        case WM_QUERYENDSESSION:
            // A half-written flash leaves the calculator without a system: the session waits
            // for the download, and says why.
            if (Form->Downloading()) {
                ::ShutdownBlockReasonCreate(window, L"A calculator is being flashed");
                return FALSE;
            }
            ::ShutdownBlockReasonDestroy(window);
            return TRUE;
        case WM_ENDSESSION:
            if (wParam) {
                // The system ends the program once this returns: not in the middle of a download.
                Form->WaitForDownload();
                EndSession();
            }
            return 0;
        case WM_NCDESTROY:
            ::KillTimer(window, Timer1);
            ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            Window.release();
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void TForm1Window::Command(int id, int code) {
    switch (id) {
        case IdComboBox1:
            // A user's pick; the refresh's own changes send no notification.
            if (code == CBN_SELCHANGE) {
                Guarded([this] { Form->ComboBox1Change(); });
            }
            break;
        case IdButton1:
            if (code == BN_CLICKED) {
                Guarded([this] { Form->Button1Click(); });
            }
            break;
        case IdButton15:
            if (code == BN_CLICKED) {
                HWND focus = ::GetFocus();
                Guarded([this] { Form->Button15Click(); });
                // The download disables the focused control, which leaves the keyboard with no
                // control at all; it goes back where it was once the controls are enabled again.
                if (focus != nullptr && ::GetFocus() == nullptr &&
                    ::GetActiveWindow() == Window.get() && ::IsWindowEnabled(focus)) {
                    ::SetFocus(focus);
                }
            }
            break;
        case IdButton14:
            if (code == BN_CLICKED) {
                Guarded([this] { Form->Button14Click(); });
            }
            break;
        case IDOK: {
            // Enter clicks the focused button, as in a dialog; elsewhere it does nothing.
            HWND focus = ::GetFocus();
            if (focus == Button1 || focus == Button15 || focus == Button14) {
                ::SendMessageA(focus, BM_CLICK, 0, 0);
            }
            break;
        }
        default:
            // IDCANCEL (Esc) among them: the window stays.
            break;
    }
}

// One file goes into the file box; several are not a choice of one image and change nothing.
// A name no UTF-8 can hold is refused, never turned into another.
void TForm1Window::DropFiles(HDROP drop) {
    if (::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        std::wstring path(::DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
        Guarded([&] {
            const auto name = Utf8(path);
            if (!name) {
                throw std::runtime_error(
                    "The dropped file's name holds a character that is not "
                    "Unicode (a lone surrogate): rename the file");
            }
            Form->FileDropped(*name);
        });
    }
    ::DragFinish(drop);
}

void TForm1Window::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        App.ShowErrorReport(error.what());
    }
}

// The status line and the progress bar follow the width, Close keeps its distances to the
// right and bottom edges; everything else stays where it was laid out.
// The window as laid out fits its English captions. In another language each label is as wide
// as its text, ending where the boxes begin, which move right as far as the longer label needs;
// each button is as wide as its caption needs, Browse beside the file box; the window widens to
// hold them, and is never made narrower than that.
void TForm1Window::FitTexts() {
    HDC dc = ::GetDC(Window.get());
    HGDIOBJ previous = ::SelectObject(dc, Font.get());
    const auto textWidth = [&](HWND control) {
        wchar_t text[256] = {};
        const int length = ::GetWindowTextW(control, text, 256);
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text, length, &size);
        return static_cast<int>(size.cx) + 1;
    };
    constexpr int gap = 4, buttonPadding = 16, boxLeft = 56;
    const int labels = std::max(textWidth(Label22), textWidth(Label32));
    const int shift = std::max(0, labels + gap - boxLeft);
    for (HWND label : {Label22, Label32}) {
        const Placement at = PlacementOf(label);
        const int wide = textWidth(label);
        ::MoveWindow(label, boxLeft + shift - gap - wide, at.Top, wide, at.Height, TRUE);
    }
    for (HWND box : {ComboBox1, ComboBox4}) {
        const Placement at = PlacementOf(box);
        ::MoveWindow(box, at.Left + shift, at.Top, at.Width, at.Height, TRUE);
    }
    for (HWND button : {Button1, Button15, Button14}) {
        const Placement at = PlacementOf(button);
        ::MoveWindow(button, at.Left + (button == Button14 ? shift : 0), at.Top,
                     std::max(at.Width, textWidth(button) + buttonPadding), at.Height, TRUE);
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(Window.get(), dc);
    Button1Width = PlacementOf(Button1).Width;
    // Browse keeps its margin to the right edge.
    const Placement browse = PlacementOf(Button14);
    RECT outer{0, 0, std::max(LaidOutWidth, browse.Left + browse.Width + 32), LaidOutHeight};
    ::AdjustWindowRectEx(&outer, FrameStyle, FALSE, FrameExStyle);
    FittedWidth = outer.right - outer.left;
    ::SetWindowPos(Window.get(), nullptr, 0, 0, FittedWidth, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Anchor();
}

TForm1Window::Placement TForm1Window::PlacementOf(HWND control) const {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, Window.get(), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void TForm1Window::Anchor() {
    RECT client;
    ::GetClientRect(Window.get(), &client);
    const int dw = client.right - LaidOutWidth;
    const int dh = client.bottom - LaidOutHeight;
    const int closeLeft = 237 + 75 - Button1Width;
    ::MoveWindow(Label33, 0, 104, 304 + dw, 13, TRUE);
    ::MoveWindow(ProgressBar3, 0, 120, 313 + dw, 16, TRUE);
    ::MoveWindow(Button1, closeLeft + dw, 148 + dh, Button1Width, 25, TRUE);
    ::MoveWindow(FailureLines, 0, 138, closeLeft - 4 + dw, 35 + dh, TRUE);
}

namespace {

RECT OuterRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

}  // namespace

std::int32_t TForm1Window::Left() {
    return OuterRect(Window.get()).left;
}

std::int32_t TForm1Window::Top() {
    return OuterRect(Window.get()).top;
}

std::int32_t TForm1Window::Width() {
    const RECT rect = OuterRect(Window.get());
    return rect.right - rect.left;
}

std::int32_t TForm1Window::Height() {
    const RECT rect = OuterRect(Window.get());
    return rect.bottom - rect.top;
}

void TForm1Window::SetLeft(std::int32_t left) {
    ::SetWindowPos(Window.get(), nullptr, left, Top(), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1Window::SetTop(std::int32_t top) {
    ::SetWindowPos(Window.get(), nullptr, Left(), top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1Window::SetWidth(std::int32_t width) {
    // A width kept from a language with shorter captions would cut these.
    ::SetWindowPos(Window.get(), nullptr, 0, 0, std::max(width, FittedWidth), Height(),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Anchor();
}

void TForm1Window::SetHeight(std::int32_t height) {
    ::SetWindowPos(Window.get(), nullptr, 0, 0, Width(), height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Anchor();
}

void TForm1Window::Close() {
    ::SendMessageA(Window.get(), WM_CLOSE, 0, 0);
}

}  // namespace lumetra
