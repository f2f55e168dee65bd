// The names people know common USB serial adapters by, from their vendor and product numbers.
// The table is data/usb-adapters.tsv, which the page reads too.
#pragma once

#include <string>

namespace lumetra {

// "FTDI FT232R" for "0403", "6001" (the numbers in any letter case); empty for an adapter the
// table does not know.
std::string AdapterName(const std::string& vendorId, const std::string& productId);

}  // namespace lumetra
