// A task dialog: the system's modal box with a main instruction and, under it, a part of its
// own. It needs version 6 of the common controls, which the window does not use; the dialog
// activates it for itself from the manifest every program with the window carries.
#pragma once

#include <windows.h>

#include <string>

namespace lumetra {

// Shows `instruction` as the main instruction and `content` under it, with `caption` as the
// title, an OK button and no icon; Esc and the close box dismiss it as OK does. Returns false,
// having shown nothing, when the system cannot show a task dialog. Texts are in the 8-bit code
// page.
bool ShowTaskDialog(HWND owner, const std::string& caption, const std::string& instruction,
                    const std::string& content);

}  // namespace lumetra
