/*
 * Looks an adapter's name up by scanning a table compiled in from usb_adapter_rows.inc. The first
 * row whose vendor and product numbers both match wins, so an earlier row hides a later duplicate.
 */
#include "cli/ports/adapter_names.h"

#include "utils/utils.h"

namespace lumetra {

namespace {

struct KnownAdapter {
    const char* VendorId;
    const char* ProductId;
    const char* Name;
};

constexpr KnownAdapter KnownAdapters[] = {
#include "usb_adapter_rows.inc"
};

}  // namespace

std::string AdapterName(const std::string& vendorId, const std::string& productId) {
    for (const KnownAdapter& adapter : KnownAdapters) {
        if (SameTextIgnoringCase(vendorId, adapter.VendorId) &&
            SameTextIgnoringCase(productId, adapter.ProductId)) {
            return adapter.Name;
        }
    }
    return {};
}

}  // namespace lumetra
