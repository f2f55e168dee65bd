// What lumetra-cli asks of the terminal it writes its progress to (standard error).
#pragma once

namespace lumetra {

bool ErrorsGoToTerminal();
// The terminal's width in columns, asked afresh each time so that a resize is followed; 80 when
// the terminal does not say.
int TerminalColumns();

}  // namespace lumetra
