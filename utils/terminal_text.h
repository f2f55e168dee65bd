// Text from devices and people (a USB adapter's maker and product, a port or file name) as it may
// go to a terminal: a control character or a byte that is no UTF-8 is shown as \x1b, never sent
// raw, so that no such text can move the cursor, recolour, retitle or clear the terminal.
#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// Every C0 control (tab and line end included), DEL, every C1 control (U+0080 to U+009F, which
// some terminals obey as ESC sequences) and every byte outside a well-formed UTF-8 sequence as
// \xNN, per byte; all else as it is.
std::string TerminalText(std::string_view text);

// The same for each line of `text`: its line ends ('\n') stay.
std::string TerminalLines(std::string_view text);

}  // namespace lumetra
