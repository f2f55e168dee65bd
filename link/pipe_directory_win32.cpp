#include "link/com_ports.h"
#include "link/pipe_directory.h"
#include "link/pipe_link.h"
#include "link/win32_handle.h"

namespace lumetra {

std::string PipeDirectory() {
    return "\\\\.\\pipe";
}

TStringList TIOObject::GetPortList() {
    TStringList list;
    GetComPortList(list, true);
    WIN32_FIND_DATAA entry;
    const HANDLE search = ::FindFirstFileA("\\\\.\\pipe\\*.*", &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return list;
    }
    // The search's opening call has already filled the first entry.
    do {
        if (IsEmulatorPipeName(entry.cFileName)) {
            list.push_back(entry.cFileName);
        }
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    return list;
}

// A named pipe exists only while a server holds an instance of it.
bool PipeIsServed(const std::string&) {
    return true;
}

}  // namespace lumetra
