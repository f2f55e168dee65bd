#include "ui/win32/win32_controls.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <stdexcept>

#include "ui/win32/task_dialog.h"
#include "utils/translate.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

// A text from a control, in UTF-8. A name that no UTF-8 can hold (a dropped file's with a lone
// surrogate) is refused rather than turned into another.
std::string Utf8Text(const std::wstring& text) {
    if (auto utf8 = Utf8(text)) {
        return *utf8;
    }
    throw std::runtime_error(
        Tr("The text holds a character that is not Unicode (a lone surrogate): rename the file"));
}

void SetWideText(HWND window, const std::string& text) {
    ::SetWindowTextW(window, Utf16(text).c_str());
}

}  // namespace

std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8Text(text);
}

void TWin32Button::SetFocus() {
    if (::GetActiveWindow() == ::GetAncestor(Button, GA_ROOT)) {
        ::SetFocus(Button);
    }
}

TWin32Label::~TWin32Label() {
    if (Tip != nullptr) {
        ::DestroyWindow(Tip);
    }
}

void TWin32Label::SetCaption(const std::string& caption) {
    SetWideText(Label, caption);
    // The status line's change, for a screen reader that follows it.
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, Label, OBJID_CLIENT, CHILDID_SELF);
}

void TWin32Label::SetDetails(const std::string& details) {
    Details = Utf16(details);
    SetWideText(DetailsLabel, details);
    ::ShowWindow(DetailsLabel, Details.empty() ? SW_HIDE : SW_SHOWNA);
    if (Tip == nullptr) {
        Tip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                ::GetAncestor(Label, GA_ROOT), nullptr, ::GetModuleHandleW(nullptr),
                                nullptr);
        if (Tip == nullptr) {
            return;
        }
        // Lines as they are, as wide as a failure box's.
        ::SendMessageW(Tip, TTM_SETMAXTIPWIDTH, 0, 420);
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = ::GetAncestor(Label, GA_ROOT);
        tool.uId = reinterpret_cast<UINT_PTR>(Label);
        tool.lpszText = Details.data();
        ::SendMessageW(Tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = ::GetAncestor(Label, GA_ROOT);
    tool.uId = reinterpret_cast<UINT_PTR>(Label);
    tool.lpszText = Details.data();
    ::SendMessageW(Tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessageW(Tip, TTM_ACTIVATE, Details.empty() ? FALSE : TRUE, 0);
}

// The list of a combo box selects nothing after CB_SETCURSEL with -1, which also empties the
// edit field of an editable box; CB_RESETCONTENT empties it too. The edit text is put back
// wherever the window's rules keep it.

int TWin32ComboBox::Count() {
    return static_cast<int>(::SendMessageW(Box, CB_GETCOUNT, 0, 0));
}

std::string TWin32ComboBox::Item(int index) {
    const LRESULT length = ::SendMessageW(Box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ::SendMessageW(Box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
    return Utf8Text(text);
}

int TWin32ComboBox::Selected() {
    return static_cast<int>(::SendMessageW(Box, CB_GETCURSEL, 0, 0));
}

void TWin32ComboBox::Delete(int index) {
    const int selected = Selected();
    const std::string text = Editable ? WindowText(Box) : std::string();
    ::SendMessageW(Box, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    if (index == selected) {
        ::SendMessageW(Box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    } else if (selected > index) {
        ::SendMessageW(Box, CB_SETCURSEL, static_cast<WPARAM>(selected - 1), 0);
    }
    if (Editable) {
        SetWideText(Box, text);
    }
}

void TWin32ComboBox::Append(const std::string& item) {
    // Without CBS_SORT the item goes last; the selection and the edit text stay.
    ::SendMessageW(Box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(item).c_str()));
}

void TWin32ComboBox::SetItems(const TStringList& items) {
    const std::string text = Editable ? WindowText(Box) : std::string();
    ::SendMessageW(Box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        Append(item);
    }
    if (Editable) {
        SetWideText(Box, text);
    }
}

void TWin32ComboBox::SetItemIndex(int index) {
    ::SendMessageW(Box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string TWin32ComboBox::Text() {
    if (Editable) {
        return WindowText(Box);
    }
    const int selected = Selected();
    return selected >= 0 ? Item(selected) : std::string();
}

void TWin32ComboBox::SetText(const std::string& text) {
    if (Editable) {
        SetWideText(Box, text);
    } else {
        const LRESULT index = ::SendMessageW(Box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(Utf16(text).c_str()));
        ::SendMessageW(Box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void TWin32ComboBox::SetEnabled(bool enabled) {
    ::EnableWindow(Box, enabled ? TRUE : FALSE);
}

void TWin32ProgressBar::SetMax(std::int32_t max) {
    Max = max;
    ::SendMessageW(Bar, PBM_SETRANGE32, 0, std::max(max, 1));
    SetPosition(Position);
}

void TWin32ProgressBar::SetPosition(std::int32_t position) {
    Position = position;
    ::SendMessageW(Bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(position, 0, std::max(Max, 0))),
                   0);
}

std::optional<std::string> TWin32OpenDialog::Execute(const std::string& fileName) {
    // Room for any path the dialog can hand back.
    std::wstring buffer(32768, L'\0');
    Utf16(fileName).copy(buffer.data(), buffer.size() - 1);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Owner;
    // Pairs of display text and pattern, ended by an empty pair. The scripts' pattern alone
    // would hide the images the window is for: theirs follows it and is chosen.
    const std::wstring filter = Utf16(Tr("scripts")) + std::wstring(L"\0*.run;*.dat\0", 13) +
                                Utf16(Tr("Images")) + std::wstring(L" (*.bin)\0*.bin\0", 15) +
                                Utf16(Tr("All files")) + std::wstring(L" (*.*)\0*.*\0", 12);
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 2;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER;
    if (::GetOpenFileNameW(&dialog)) {
        return Utf8Text(buffer.c_str());
    }
    if (const DWORD error = ::CommDlgExtendedError(); error != 0) {
        throw std::runtime_error(Tr("The file dialog could not be shown (error {code})",
                                    {{"code", std::to_string(error)}}));
    }
    return std::nullopt;
}

HWND TWin32Application::Owner() const {
    return ::IsWindow(Window) ? Window : nullptr;
}

void TWin32Application::MessageBox(const std::string& text, const std::string& caption,
                                   const std::string& cause) {
    if (cause.empty()) {
        ::MessageBoxW(Owner(), Utf16(text).c_str(), Utf16(caption).c_str(), 0);
    } else if (!ShowTaskDialog(Owner(), caption, text, cause)) {
        ::MessageBoxW(Owner(), Utf16(text + "\n\n" + cause).c_str(), Utf16(caption).c_str(), 0);
    }
}

void TWin32Application::ShowErrorReport(const std::string& text) {
    ::MessageBoxW(Owner(), Utf16(text).c_str(), Utf16(Title).c_str(), MB_ICONERROR);
}

bool TWin32Application::HandleMessage() {
    MSG message;
    if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        return false;
    }
    if (message.message == WM_QUIT) {
        Ended = true;
    } else if (!(::IsWindow(Window) && ::IsDialogMessageW(Window, &message))) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

void TWin32Application::ProcessMessages() {
    while (HandleMessage()) {
    }
}

void TWin32Application::WaitMessages(std::chrono::milliseconds longest) {
    if (!HandleMessage()) {
        HANDLE woken = Woken.get();
        ::MsgWaitForMultipleObjectsEx(1, &woken, static_cast<DWORD>(longest.count()), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
    }
    ProcessMessages();
}

void TWin32Application::Wake() {
    ::SetEvent(Woken.get());
}

void TWin32Application::Terminate() {
    ::PostQuitMessage(0);
}

void TWin32Application::Run() {
    while (!Ended) {
        if (!HandleMessage()) {
            ::WaitMessage();
        }
    }
}

}  // namespace lumetra
