#include "ui/win32/task_dialog.h"

#include <commctrl.h>

#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

// The activation context of the manifest in resource 2 of the program, active while it lives.
class CommonControls6 {
  public:
    CommonControls6() {
        // The program's own path, in whatever folder with whatever letters it was installed.
        std::wstring path(32768, L'\0');
        path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
        context.lpSource = path.c_str();
        context.hModule = ::GetModuleHandleW(nullptr);
        context.lpResourceName = MAKEINTRESOURCEW(2);
        Context = ::CreateActCtxW(&context);
        Active = Context != INVALID_HANDLE_VALUE && ::ActivateActCtx(Context, &Cookie);
    }
    ~CommonControls6() {
        if (Active) {
            ::DeactivateActCtx(0, Cookie);
        }
        if (Context != INVALID_HANDLE_VALUE) {
            ::ReleaseActCtx(Context);
        }
    }
    CommonControls6(const CommonControls6&) = delete;
    CommonControls6& operator=(const CommonControls6&) = delete;

  private:
    HANDLE Context = INVALID_HANDLE_VALUE;
    ULONG_PTR Cookie = 0;
    bool Active = false;
};

}  // namespace

bool ShowTaskDialog(HWND owner, const std::string& caption, const std::string& instruction,
                    const std::string& content) {
    const CommonControls6 controls;
    // Loaded inside the context, the library is version 6; version 5 has no task dialog.
    HMODULE library = ::LoadLibraryW(L"comctl32.dll");
    if (library == nullptr) {
        return false;
    }
    const auto show = reinterpret_cast<decltype(&::TaskDialogIndirect)>(
        reinterpret_cast<void*>(::GetProcAddress(library, "TaskDialogIndirect")));
    const std::wstring title = Utf16(caption), main = Utf16(instruction), under = Utf16(content);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = title.c_str();
    config.pszMainInstruction = main.c_str();
    config.pszContent = under.c_str();
    const bool shown = show != nullptr && SUCCEEDED(show(&config, nullptr, nullptr, nullptr));
    ::FreeLibrary(library);
    return shown;
}

}  // namespace lumetra
