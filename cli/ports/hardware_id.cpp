#include "cli/ports/hardware_id.h"

#include <cctype>
#include <vector>

namespace lumetra {

namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// `text` cut at every one of `separators`.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find_first_of(separators, start)) != text.npos;
         start = end + 1) {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool IsHex4(std::string_view text) {
    if (text.size() != 4) {
        return false;
    }
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// "VID_0403" -> "0403" when `field` is `prefix` and four hex digits.
std::string HexField(std::string_view field, std::string_view prefix) {
    if (Upper(field.substr(0, prefix.size())) != prefix || !IsHex4(field.substr(prefix.size()))) {
        return {};
    }
    return Lower(field.substr(prefix.size()));
}

// Windows makes up an instance of its own for a device without a serial number (and for every
// interface of a composite device) from the parent's: "6&3A1B2C4D&0&0000". A serial number
// with '&' never becomes an instance ID, so '&' tells the two apart.
bool MadeUpInstance(std::string_view instance) {
    return instance.empty() || instance.find('&') != instance.npos;
}

// USB\VID_xxxx&PID_xxxx[&MI_xx|&REV_xxxx][\instance]; USB\Class_02&... says USB alone.
DeviceIdentity FromUsb(const std::vector<std::string_view>& levels) {
    DeviceIdentity identity{DeviceBus::Usb, {}, {}, {}, false};
    if (levels.size() < 2) {
        return identity;
    }
    for (std::string_view field : Split(levels[1], "&")) {
        if (std::string vid = HexField(field, "VID_"); !vid.empty()) {
            identity.VendorId = vid;
        } else if (std::string pid = HexField(field, "PID_"); !pid.empty()) {
            identity.ProductId = pid;
        } else if (Upper(field.substr(0, 3)) == "MI_") {
            identity.Interface = true;
        }
    }
    if (levels.size() >= 3 && !identity.Interface && !identity.VendorId.empty() &&
        !MadeUpInstance(levels[2])) {
        identity.SerialNumber = std::string(levels[2]);
    }
    return identity;
}

// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000. The driver's bus names each channel by the chip's
// serial number followed by the channel's letter: A for a chip of one channel (FT232R, FT230X),
// A to D for the FT2232 and FT4232. The letter is not the device's serial number (Linux and the
// USB form give A50285BI), so one trailing letter A-D is taken off here, and only here: a
// serial number in the USB form ends as the device says. Without a serial number the driver
// puts the instance Windows made up ("5&2A1B3C4D&0&2") and no letter.
DeviceIdentity FromFtdiBus(const std::vector<std::string_view>& levels) {
    DeviceIdentity identity{DeviceBus::Usb, {}, {}, {}, false};
    if (levels.size() < 2) {
        return identity;
    }
    const std::vector<std::string_view> fields = Split(levels[1], "+");
    if (fields.size() >= 1) {
        identity.VendorId = HexField(fields[0], "VID_");
    }
    if (fields.size() >= 2) {
        identity.ProductId = HexField(fields[1], "PID_");
    }
    if (fields.size() >= 3) {
        std::string_view serial = levels[1].substr(fields[0].size() + fields[1].size() + 2);
        if (!MadeUpInstance(serial)) {
            if (serial.size() > 1 && serial.back() >= 'A' && serial.back() <= 'D') {
                serial.remove_suffix(1);
            }
            identity.SerialNumber = std::string(serial);
        }
    }
    return identity;
}

}  // namespace

DeviceIdentity ParseDeviceId(std::string_view id) {
    const std::vector<std::string_view> levels = Split(id, "\\");
    const std::string enumerator = Upper(levels[0]);
    if (enumerator == "USB") {
        return FromUsb(levels);
    }
    if (enumerator == "FTDIBUS") {
        return FromFtdiBus(levels);
    }
    if (enumerator == "BTHENUM") {
        return {DeviceBus::Bluetooth, {}, {}, {}, false};
    }
    const std::string device = Upper(levels.size() >= 2 ? levels[1] : levels[0]);
    if (device == "PNP0501" || device == "*PNP0501") {
        return {DeviceBus::BuiltIn, {}, {}, {}, false};
    }
    return {};
}

DeviceIdentity ParseDeviceId(std::string_view id, std::string_view parentId) {
    DeviceIdentity identity = ParseDeviceId(id);
    if (identity.Interface) {
        const DeviceIdentity parent = ParseDeviceId(parentId);
        if (parent.Bus == DeviceBus::Usb && !parent.Interface &&
            parent.VendorId == identity.VendorId && parent.ProductId == identity.ProductId) {
            identity.SerialNumber = parent.SerialNumber;
        }
    }
    return identity;
}

}  // namespace lumetra
