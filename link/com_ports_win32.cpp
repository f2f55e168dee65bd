/*
 * Serial port names are gathered from the registry in two passes: first the names of the values
 * under one key, then the data of each, and data that starts with "COM" goes into the caller's
 * list. If the key cannot be opened or queried, nothing is added and the sort still runs. An
 * exception from ReadText reaches the caller with the ports found before it already appended, and
 * RegistryKey closes the key on the way out.
 */
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "link/com_ports.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

struct RegistryKey {
    HKEY key = nullptr;
    ~RegistryKey() {
        if (key != nullptr)
            ::RegCloseKey(key);
    }
};

// The value's data as text: REG_SZ / REG_EXPAND_SZ up to the first NUL, not expanded; an empty
// or vanished value is empty text; any other type is an error that names the value.
std::string ReadText(HKEY key, const std::string& name) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0) {
        return {};
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw std::runtime_error("Invalid data type for '" + name + "'");
    }
    // The spare zero byte ends the text even when the stored data has no NUL: "COM3" stored as 4
    // bytes gets a 5-byte buffer.
    std::vector<char> data(size + 1, '\0');
    if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &size) != ERROR_SUCCESS) {
        throw std::runtime_error("Failed to get data for '" + name + "'");
    }
    return std::string(data.data());
}

}  // namespace

void GetComPortList(TStringList& list, bool sort) {
    RegistryKey serial;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &serial.key) == ERROR_SUCCESS) {
        DWORD count = 0, longestName = 0;
        if (::RegQueryInfoKeyA(serial.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &count, &longestName, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            TStringList names;
            std::vector<char> name(longestName + 1);
            for (DWORD i = 0; i < count; ++i) {
                // Reset on each pass, because the call overwrites it with the length of the name
                // it found.
                DWORD length = longestName + 1;
                if (::RegEnumValueA(serial.key, i, name.data(), &length, nullptr, nullptr, nullptr,
                                    nullptr) == ERROR_SUCCESS) {
                    names.emplace_back(name.data(), length);
                }
            }
            for (const auto& valueName : names) {
                const std::string text = ReadText(serial.key, valueName);
                if (text.compare(0, 3, "COM") == 0) {
                    list.push_back(text);
                }
            }
        }
    }
    if (sort) {
        std::stable_sort(list.begin(), list.end(), LessIgnoringCase);
    }
}

}  // namespace lumetra
