// What lumetra-cli asks of the terminal it writes its progress to (standard error).
#pragma once

namespace lumetra {

bool ErrorsGoToTerminal();
// Switches standard error's terminal to the cursor moves that redraw several lines in place
// (Windows consoles need asking); false when it cannot take them.
bool EnableCursorMoves();
// The terminal's width in columns, asked afresh each time so that a resize is followed; 80 when
// the terminal does not say.
int TerminalColumns();

}  // namespace lumetra
