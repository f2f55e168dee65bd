/*
 * Fills the window's three service slots, in TForm1Services' declaration order.
 */
#include "ui/form1.h"

namespace lumetra {

TForm1Services SystemServices() {
    return {&TIOObject::GetPortList, &CreateSettingsStore, &DownloadImage};
}

}  // namespace lumetra
