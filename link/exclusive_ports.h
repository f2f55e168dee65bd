// The serial ports this process holds for its use alone. A port made exclusive stays so after
// its close while anything else keeps the line open (a pseudo-terminal's far end does), and
// then every open but root's is refused: each one is given back when it closes, and a process
// that must end while a port is still open gives every one back first.
#pragma once

namespace lumetra {

// POSIX: makes the open port `handle` exclusive and keeps it in the list; false (errno set) when
// the system refuses. A system that has no exclusive use for it (EINVAL, ENOTTY) counts as done.
bool TakeExclusive(int handle);
// POSIX: ends the exclusive use of `handle`, if it has one, and drops it from the list. Before its
// close.
void GiveBackExclusive(int handle);
// Ends the exclusive use of every port in the list, for a process that ends now with ports
// still open. A port made exclusive after this waits until the process has ended.
void GiveBackEveryPortBeforeExit();

}  // namespace lumetra
