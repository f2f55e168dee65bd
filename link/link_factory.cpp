#include "link/pipe_link.h"
#include "link/serial_link.h"

namespace lumetra {

// Apart from io_object.cpp, so that a program that brings a link kind of its own can use
// TIOObject without linking the serial and pipe kinds.
std::unique_ptr<TIOObject> TIOObject::CreateLink(const std::string& name) {
    std::unique_ptr<TIOObject> link;
    if (IsSerialPortName(name)) {
        link = std::make_unique<TRS232IO>();
    } else {
        link = std::make_unique<TPipeIO>();
    }
    if (!link->Open(name)) {
        return nullptr;
    }
    return link;
}

}  // namespace lumetra
