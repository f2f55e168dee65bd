// The folder in which calculator emulators offer their pipes.
#pragma once

#include <string>

namespace lumetra {

// True when the folder exists, is a real folder (not a link), belongs to us and nobody else
// may write into it: only then are the pipes in it an emulator of ours.
bool PipeDirectoryIsOurs(const std::string& directory);

// True while a program serves the emulator pipe `name`, found without connecting to it (a
// connection would count as a host for the emulator). True as well when the system cannot tell.
bool PipeIsServed(const std::string& name);

}  // namespace lumetra
