// A file lumetra-cli makes from what it read (a backup of the flash): written whole or not at
// all. The bytes go to a new file beside the target, are flushed to the disk and the new file
// is renamed onto the target, so that a crash, a full disk or an interrupt leaves the old file
// or none, never part of one.
#pragma once

#include <string>

namespace lumetra {

// The line that refuses `path` before anything is read: it exists and `replace` is false, it
// is a folder, or its folder is not there. Empty when it may be written.
std::string RefuseToReplace(const std::string& path, bool replace);

// Writes `bytes` into `path` as above. Without `replace` an existing `path` is left alone (one
// made while the flash was read too). Throws std::runtime_error naming the path and the
// system's reason; the new file is then removed.
void SaveWhole(const std::string& path, const std::string& bytes, bool replace);

}  // namespace lumetra
