#include "ui/win32/win32_controls.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <stdexcept>

#include "ui/win32/task_dialog.h"
#include "utils/translate.h"

namespace lumetra {

std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The list of a combo box selects nothing after CB_SETCURSEL with -1, which also empties the
// edit field of an editable box; CB_RESETCONTENT empties it too. The edit text is put back
// wherever the window's rules keep it.

int TWin32ComboBox::Count() {
    return static_cast<int>(::SendMessageA(Box, CB_GETCOUNT, 0, 0));
}

std::string TWin32ComboBox::Item(int index) {
    const LRESULT length = ::SendMessageA(Box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT copied = ::SendMessageA(Box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
    return text;
}

int TWin32ComboBox::Selected() {
    return static_cast<int>(::SendMessageA(Box, CB_GETCURSEL, 0, 0));
}

void TWin32ComboBox::Delete(int index) {
    const int selected = Selected();
    const std::string text = Editable ? WindowText(Box) : std::string();
    ::SendMessageA(Box, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    if (index == selected) {
        ::SendMessageA(Box, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    } else if (selected > index) {
        ::SendMessageA(Box, CB_SETCURSEL, static_cast<WPARAM>(selected - 1), 0);
    }
    if (Editable) {
        ::SetWindowTextA(Box, text.c_str());
    }
}

void TWin32ComboBox::Append(const std::string& item) {
    // Without CBS_SORT the item goes last; the selection and the edit text stay.
    ::SendMessageA(Box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void TWin32ComboBox::SetItems(const TStringList& items) {
    const std::string text = Editable ? WindowText(Box) : std::string();
    ::SendMessageA(Box, CB_RESETCONTENT, 0, 0);
    for (const std::string& item : items) {
        Append(item);
    }
    if (Editable) {
        ::SetWindowTextA(Box, text.c_str());
    }
}

void TWin32ComboBox::SetItemIndex(int index) {
    ::SendMessageA(Box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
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
        ::SetWindowTextA(Box, text.c_str());
    } else {
        const LRESULT index = ::SendMessageA(Box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(text.c_str()));
        ::SendMessageA(Box, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void TWin32ComboBox::SetEnabled(bool enabled) {
    ::EnableWindow(Box, enabled ? TRUE : FALSE);
}

void TWin32ProgressBar::SetMax(std::int32_t max) {
    Max = max;
    ::SendMessageA(Bar, PBM_SETRANGE32, 0, std::max(max, 1));
    SetPosition(Position);
}

void TWin32ProgressBar::SetPosition(std::int32_t position) {
    Position = position;
    ::SendMessageA(Bar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(position, 0, std::max(Max, 0))),
                   0);
}

std::optional<std::string> TWin32OpenDialog::Execute(const std::string& fileName) {
    // Room for any path the dialog can hand back.
    std::string buffer(32768, '\0');
    fileName.copy(buffer.data(), buffer.size() - 1);

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Owner;
    // Pairs of display text and pattern, ended by an empty pair.
    const std::string filter = Tr("scripts") + std::string("\0*.run;*.dat\0", 14);
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER;
    if (::GetOpenFileNameA(&dialog)) {
        return std::string(buffer.c_str());
    }
    if (const DWORD error = ::CommDlgExtendedError(); error != 0) {
        throw std::runtime_error("The file dialog could not be shown (error " +
                                 std::to_string(error) + ")");
    }
    return std::nullopt;
}

HWND TWin32Application::Owner() const {
    return ::IsWindow(Window) ? Window : nullptr;
}

void TWin32Application::MessageBox(const std::string& text, const std::string& caption,
                                   const std::string& cause) {
    if (cause.empty()) {
        ::MessageBoxA(Owner(), text.c_str(), caption.c_str(), 0);
    } else if (!ShowTaskDialog(Owner(), caption, text, cause)) {
        ::MessageBoxA(Owner(), (text + "\n\n" + cause).c_str(), caption.c_str(), 0);
    }
}

void TWin32Application::ShowErrorReport(const std::string& text) {
    ::MessageBoxA(Owner(), text.c_str(), Title.c_str(), MB_ICONERROR);
}

bool TWin32Application::HandleMessage() {
    MSG message;
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        return false;
    }
    if (message.message == WM_QUIT) {
        Ended = true;
    } else if (!(::IsWindow(Window) && ::IsDialogMessageA(Window, &message))) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return true;
}

void TWin32Application::ProcessMessages() {
    while (HandleMessage()) {
    }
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
