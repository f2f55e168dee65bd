// Waiting for a line to fall silent, throwing away what it still brings: before a command whose
// answer must not be mixed with the late bytes of an earlier one.
#pragma once

#include "link/io_object.h"

namespace lumetra {

// Reads and drops what the line brings until a read of LineQuietTimeout brings nothing: true
// then. False when it does not fall silent within LineDrainBytes bytes or LineDrainLimit
// (protocol/limits.h), whichever comes first: a line that never stops is no monitor waiting.
bool DrainUntilQuiet(TIOObject& io);

}  // namespace lumetra
