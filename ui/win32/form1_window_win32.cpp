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
// A combo box is placed with the height of its closed field plus its drop-down list, eight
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
      Window([] {
          RegisterWindowClass(&WindowProc);
          // Sized for its dpi below, once the system says which it is.
          HWND window = ::CreateWindowExW(
              FrameExStyle, ClassName, Utf16(TrIn("window title", "Download")).c_str(), FrameStyle,
              LaidOutLeft, LaidOutTop, LaidOutWidth, LaidOutHeight, nullptr, nullptr,
              ::GetModuleHandleA(nullptr), nullptr);
          if (window == nullptr) {
              throw std::runtime_error(LastErrorText("The window could not be created"));
          }
          return window;
      }()),
      Label22(Control(WC_STATICW, Tr("Connect to"), SS_LEFT, IdLabel22)),
      ComboBox1(Control(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, IdComboBox1)),
      Button1(Control(WC_BUTTONW, Tr("Close"), BS_PUSHBUTTON | WS_TABSTOP, IdButton1)),
      Button15(Control(WC_BUTTONW, Tr("Download"), BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                       IdButton15)),
      // Its text is never drawn; it is the bar's name for assistive technology.
      ProgressBar3(Control(PROGRESS_CLASSW, Tr("Progress"), 0, IdProgressBar3)),
      Label32(Control(WC_STATICW, Tr("File"), SS_LEFT, IdLabel32)),
      ComboBox4(Control(WC_COMBOBOXW, "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                        IdComboBox4)),
      Button14(Control(WC_BUTTONW, Tr("Browse"), BS_PUSHBUTTON | WS_TABSTOP, IdButton14)),
      // One line, centred and clipped as it stands; the text is shown as it is, '&' included.
      // It notifies, so that its tip shows under the pointer.
      Label33(
          Control(WC_STATICW, "", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | SS_NOTIFY, IdLabel33)),
      // Drawn by the window (DrawFailureLines): whole lines, the last ending in "…" when more
      // follow; its text stays whole.
      FailureLines(Control(WC_STATICW, "", SS_OWNERDRAW, IdFailureLines)) {
    UseDpi(::GetDpiForWindow(Window.get()));
    const SIZE outer = OuterFor(Fitted.ClientWidth, LaidOutHeight);
    ::SetWindowPos(Window.get(), nullptr, 0, 0, outer.cx, outer.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
    ::ShowWindow(FailureLines, SW_HIDE);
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

// Placed by Layout, in the window's font once UseDpi has chosen it.
HWND TForm1Window::Control(const wchar_t* className, const std::string& caption, DWORD style,
                           int id) {
    HWND control =
        ::CreateWindowExW(0, className, Utf16(caption).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0,
                          0, 0, Window.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          ::GetModuleHandleA(nullptr), nullptr);
    if (control == nullptr) {
        throw std::runtime_error(LastErrorText("A control of the window could not be created"));
    }
    return control;
}

// The frame as the system draws it now, at the window's dpi.
SIZE TForm1Window::OuterFor(int clientWidth, int clientHeight) const {
    RECT outer, client;
    ::GetWindowRect(Window.get(), &outer);
    ::GetClientRect(Window.get(), &client);
    return {Scale(clientWidth) + (outer.right - outer.left) - client.right,
            Scale(clientHeight) + (outer.bottom - outer.top) - client.bottom};
}

void TForm1Window::UseDpi(UINT dpi) {
    Dpi = dpi;
    // The font it replaces goes once no control draws with it.
    const TFont previous = std::exchange(Font, WindowFont(Dpi, WindowCaptions()));
    for (HWND control : {Label22, ComboBox1, Button1, Button15, ProgressBar3, Label32, ComboBox4,
                         Button14, Label33, FailureLines}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font.get()), TRUE);
    }
    if (!ReaderLanguage().IsEnglish()) {
        FitTexts();
    }
}

void TForm1Window::FitTexts() {
    HDC dc = ::GetDC(Window.get());
    HGDIOBJ previous = ::SelectObject(dc, Font.get());
    const auto textWidth = [&](HWND control) {
        const std::wstring text = Utf16(WindowText(control));
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return ::MulDiv(size.cx, LayoutDpi, static_cast<int>(Dpi)) + 1;
    };
    constexpr int gap = 4, buttonPadding = 16, boxLeft = 56;
    // A label draws its caption a few pixels wider than the caption's measured extent, which
    // cut its last letter: each keeps that room at its right.
    constexpr int labelInk = 4;
    Fitted.Label22Width = textWidth(Label22) + labelInk;
    Fitted.Label32Width = textWidth(Label32) + labelInk;
    Fitted.BoxShift =
        std::max(0, std::max(Fitted.Label22Width, Fitted.Label32Width) + gap - boxLeft);
    Fitted.Label22Left = boxLeft + Fitted.BoxShift - gap - Fitted.Label22Width;
    Fitted.Label32Left = boxLeft + Fitted.BoxShift - gap - Fitted.Label32Width;
    Fitted.Button1Width = std::max(75, textWidth(Button1) + buttonPadding);
    Fitted.Button15Width = std::max(75, textWidth(Button15) + buttonPadding);
    Fitted.Button14Width = std::max(75, textWidth(Button14) + buttonPadding);
    ::SelectObject(dc, previous);
    ::ReleaseDC(Window.get(), dc);
    // Browse keeps its margin to the right edge.
    Fitted.ClientWidth = std::max(LaidOutWidth, 208 + Fitted.BoxShift + Fitted.Button14Width + 32);
}

// The failure's lines in the control's font on the window's face: wrapped at its width, no line
// cut through at the bottom, the last one shown ending in "…" when the text goes on.
void TForm1Window::DrawFailureLines(const DRAWITEMSTRUCT& item) const {
    const auto brush = reinterpret_cast<HBRUSH>(
        ::SendMessageW(Window.get(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(item.hDC),
                       reinterpret_cast<LPARAM>(item.hwndItem)));
    ::FillRect(item.hDC, &item.rcItem, brush);
    const HGDIOBJ previous = ::SelectObject(
        item.hDC, reinterpret_cast<HGDIOBJ>(::SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    ::SetBkMode(item.hDC, TRANSPARENT);
    std::wstring text = Utf16(WindowText(item.hwndItem));
    RECT room = item.rcItem;
    ::DrawTextW(item.hDC, text.data(), static_cast<int>(text.size()), &room,
                DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SelectObject(item.hDC, previous);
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
        case WM_DPICHANGED: {
            // Moved to a monitor of another dpi, or the user changed the scale: where the system
            // puts the window, its client area as large in layout pixels as it was, so that a
            // change and its way back leave the layout as it was.
            RECT client;
            ::GetClientRect(window, &client);
            const int width = ::MulDiv(client.right, LayoutDpi, static_cast<int>(Dpi));
            const int height = ::MulDiv(client.bottom, LayoutDpi, static_cast<int>(Dpi));
            UseDpi(HIWORD(wParam));
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            const SIZE outer = OuterFor(width, height);
            ::SetWindowPos(window, nullptr, suggested.left, suggested.top, outer.cx, outer.cy,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        case WM_DRAWITEM:
            if (wParam == IdFailureLines) {
                DrawFailureLines(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                return TRUE;
            }
            break;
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
                ::ShutdownBlockReasonCreate(window,
                                            Utf16(Tr("A calculator is being flashed")).c_str());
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
                    Tr("The dropped file's name holds a character that is not Unicode (a lone "
                       "surrogate): rename the file"));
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

void TForm1Window::Layout() {
    RECT client;
    ::GetClientRect(Window.get(), &client);
    const int dw = client.right - Scale(LaidOutWidth);
    const int dh = client.bottom - Scale(LaidOutHeight);
    const auto place = [this](HWND control, int left, int top, int width, int height) {
        ::MoveWindow(control, Scale(left), Scale(top), Scale(width), Scale(height), TRUE);
    };
    const TFitted& f = Fitted;
    place(Label22, f.Label22Left, 8, f.Label22Width, 13);
    place(ComboBox1, 56 + f.BoxShift, 8, 145, ComboBoxHeight + DropDownHeight);
    place(Button15, 112, 72, f.Button15Width, 25);
    place(Label32, f.Label32Left, 40, f.Label32Width, 13);
    place(ComboBox4, 56 + f.BoxShift, 40, 145, ComboBoxHeight + DropDownHeight);
    place(Button14, 208 + f.BoxShift, 40, f.Button14Width, 25);
    const int closeLeft = Scale(237 + 75 - f.Button1Width) + dw;
    ::MoveWindow(Label33, 0, Scale(104), Scale(304) + dw, Scale(13), TRUE);
    ::MoveWindow(ProgressBar3, 0, Scale(120), Scale(313) + dw, Scale(16), TRUE);
    ::MoveWindow(Button1, closeLeft, Scale(148) + dh, Scale(f.Button1Width), Scale(25), TRUE);
    ::MoveWindow(FailureLines, 0, Scale(138), closeLeft - Scale(4), Scale(35) + dh, TRUE);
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
    return ::MulDiv(rect.right - rect.left, LayoutDpi, static_cast<int>(Dpi));
}

std::int32_t TForm1Window::Height() {
    const RECT rect = OuterRect(Window.get());
    return ::MulDiv(rect.bottom - rect.top, LayoutDpi, static_cast<int>(Dpi));
}

void TForm1Window::SetLeft(std::int32_t left) {
    ::SetWindowPos(Window.get(), nullptr, left, Top(), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1Window::SetTop(std::int32_t top) {
    ::SetWindowPos(Window.get(), nullptr, Left(), top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A size the window already has changes nothing: scaled back and forth, it could gain a pixel.
// A width kept from a language with shorter captions would cut these.
void TForm1Window::SetWidth(std::int32_t width) {
    if (width == Width()) {
        return;
    }
    const RECT rect = OuterRect(Window.get());
    ::SetWindowPos(Window.get(), nullptr, 0, 0,
                   std::max<int>(Scale(width), OuterFor(Fitted.ClientWidth, 0).cx),
                   rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void TForm1Window::SetHeight(std::int32_t height) {
    if (height == Height()) {
        return;
    }
    const RECT rect = OuterRect(Window.get());
    ::SetWindowPos(Window.get(), nullptr, 0, 0, rect.right - rect.left, Scale(height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

void TForm1Window::Close() {
    ::SendMessageA(Window.get(), WM_CLOSE, 0, 0);
}

}  // namespace lumetra
