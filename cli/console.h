// What lumetra-cli asks of the terminal it writes its progress to (standard error).
#pragma once

namespace lumetra {

bool ErrorsGoToTerminal();
// Makes standard error's terminal take the cursor moves that redraw several lines in place;
// false when it cannot.
bool TerminalTakesCursorMoves();
// The terminal's width in columns, asked afresh each time so that a resize is followed; 80 when
// the terminal does not say.
int TerminalColumns();

}  // namespace lumetra
