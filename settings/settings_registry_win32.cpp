// The settings store in the per-user registry: the key under HKEY_CURRENT_USER stays open
// while the store lives; every read or write opens its section, a sub-key, for that call.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_store.h"
#include "utils/system_text_win32.h"
#include "utils/utils.h"
#include "utils/wide_text_win32.h"

namespace lumetra {

namespace {

// Reads and writes typed values in sections below one base key, whose handle the constructor opens
// and later calls share. A read goes through Find, which fills a StoredValue, and the caller then
// turns its bytes into a number or text, or throws with the wording from Describe. A write first
// has CreateSection open or make the sub-key and then passes raw bytes to SetValue. If the base
// key could not be opened, reads yield their defaults and writes throw the error kept from
// construction.
class OpenKey {
  public:
    OpenKey() = default;
    // A copy would hold the same handle, and both destructors would close it.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    HKEY Get() const { return key_; }
    // Lets a registry call fill in the handle. Use it once per object: a second handle written
    // here would replace the first without closing it.
    HKEY* Out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

// A value as stored: its type and its bytes.
struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<char> data;
};

// Words the found type for ReadError. A REG_DWORD of the wrong length is named with its size, for
// example "a REG_DWORD of 2 bytes", because ReadInteger rejects it and "a number, not a number"
// would explain nothing.
std::string Describe(const StoredValue& value) {
    switch (value.type) {
        case REG_DWORD:
            return value.data.size() == sizeof(DWORD)
                       ? "a number (REG_DWORD)"
                       : "a REG_DWORD of " + std::to_string(value.data.size()) + " bytes";
        case REG_SZ:
            return "a text (REG_SZ)";
        case REG_EXPAND_SZ:
            return "a text (REG_EXPAND_SZ)";
        case REG_BINARY:
            return "binary data (REG_BINARY)";
        case REG_MULTI_SZ:
            return "a list of texts (REG_MULTI_SZ)";
        case REG_QWORD:
            return "a 64-bit number (REG_QWORD)";
        default:
            return "data of registry type " + std::to_string(value.type);
    }
}

class RegistrySettings final : public TSettingsStore {
  public:
    explicit RegistrySettings(const std::string& keyPath) : path_("HKEY_CURRENT_USER\\" + keyPath) {
        createError_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, Utf16(keyPath).c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                         key_.Out(), nullptr);
    }

    std::int32_t ReadInteger(const std::string& section, const std::string& name,
                             std::int32_t defaultValue) override {
        StoredValue value;
        if (!Find(section, name, value)) {
            return defaultValue;
        }
        if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
            DWORD number = 0;
            std::memcpy(&number, value.data.data(), sizeof number);
            return static_cast<std::int32_t>(number);
        }
        if (value.type == REG_SZ) {
            return TextToInt32(TextOf(section, name, value)).value_or(defaultValue);
        }
        throw ReadError(section, name, value, "a number");
    }

    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& defaultValue) override {
        StoredValue value;
        if (!Find(section, name, value)) {
            return defaultValue;
        }
        // REG_EXPAND_SZ is taken as it stands: %NAME% references are not expanded.
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
            return TextOf(section, name, value);
        }
        throw ReadError(section, name, value, "a text");
    }

    void WriteInteger(const std::string& section, const std::string& name,
                      std::int32_t number) override {
        OpenKey sub;
        CreateSection(section, name, sub);
        DWORD type = REG_NONE;
        if (::RegQueryValueExW(sub.Get(), Utf16(name).c_str(), nullptr, &type, nullptr, nullptr) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            // A number over a text stays a text: someone chose to keep it readable.
            SetValue(section, name, sub, REG_SZ, TextBytes(std::to_string(number)));
            return;
        }
        const DWORD dword = static_cast<DWORD>(number);
        SetValue(section, name, sub, REG_DWORD,
                 std::string(reinterpret_cast<const char*>(&dword), sizeof dword));
    }

    void WriteString(const std::string& section, const std::string& name,
                     const std::string& text) override {
        OpenKey sub;
        CreateSection(section, name, sub);
        SetValue(section, name, sub, REG_SZ, TextBytes(text));
    }

  private:
    // A text is kept in UTF-16, whichever call stored it: one that an older version stored
    // through the ANSI code page reads back as it was meant.
    std::string TextOf(const std::string& section, const std::string& name,
                       const StoredValue& value) const {
        std::wstring wide(value.data.size() / sizeof(wchar_t), L'\0');
        std::memcpy(wide.data(), value.data.data(), wide.size() * sizeof(wchar_t));
        wide.resize(std::min(wide.size(), wide.find(L'\0')));
        if (auto text = Utf8(wide)) {
            return *text;
        }
        throw std::runtime_error("Cannot read the setting \"" + name + "\" in \"" + Where(section) +
                                 "\": its text holds a character that is not Unicode (a lone "
                                 "surrogate). The next save writes it anew.");
    }

    // A text as stored: UTF-16 with its terminating zero.
    static std::string TextBytes(const std::string& text) {
        const std::wstring wide = Utf16(text);
        return std::string(reinterpret_cast<const char*>(wide.c_str()),
                           (wide.size() + 1) * sizeof(wchar_t));
    }

    std::string Where(const std::string& section) const { return path_ + '\\' + section; }

    // False when the key, the section or the value is missing. A read creates nothing.
    bool Find(const std::string& section, const std::string& name, StoredValue& value) const {
        if (key_.Get() == nullptr) {
            return false;
        }
        OpenKey sub;
        if (::RegOpenKeyExW(key_.Get(), Utf16(section).c_str(), 0, KEY_ALL_ACCESS, sub.Out()) !=
            ERROR_SUCCESS) {
            return false;
        }
        const std::wstring wideName = Utf16(name);
        for (;;) {
            DWORD size = 0;
            LONG result = ::RegQueryValueExW(sub.Get(), wideName.c_str(), nullptr, &value.type,
                                             nullptr, &size);
            if (result == ERROR_FILE_NOT_FOUND) {
                return false;
            }
            if (result == ERROR_SUCCESS) {
                value.data.assign(size, '\0');
                result = ::RegQueryValueExW(sub.Get(), wideName.c_str(), nullptr, &value.type,
                                            reinterpret_cast<BYTE*>(value.data.data()), &size);
            }
            if (result == ERROR_SUCCESS) {
                value.data.resize(size);
                return true;
            }
            // Another program made the value longer between the two queries: ask again.
            if (result != ERROR_MORE_DATA) {
                throw std::runtime_error(
                    "Cannot read the setting \"" + name + "\" in \"" + Where(section) +
                    "\": " + SystemErrorText(static_cast<DWORD>(result)) + ".");
            }
        }
    }

    // Returns the exception instead of throwing it, so the throw stands in the reading method and
    // visibly ends it.
    std::runtime_error ReadError(const std::string& section, const std::string& name,
                                 const StoredValue& value, const char* wanted) const {
        return std::runtime_error("Cannot read the setting \"" + name + "\" in \"" +
                                  Where(section) + "\": it holds " + Describe(value) + ", not " +
                                  wanted + ". The next save writes it anew.");
    }

    void CreateSection(const std::string& section, const std::string& name, OpenKey& sub) const {
        if (key_.Get() == nullptr) {
            throw std::runtime_error("Cannot save the setting \"" + name + "\": the key \"" +
                                     path_ + "\" could not be opened or created: " +
                                     SystemErrorText(static_cast<DWORD>(createError_)) + ".");
        }
        const LONG result =
            ::RegCreateKeyExW(key_.Get(), Utf16(section).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, sub.Out(), nullptr);
        if (result != ERROR_SUCCESS) {
            throw std::runtime_error(
                "Cannot save the setting \"" + name + "\": the key \"" + Where(section) +
                "\" could not be created: " + SystemErrorText(static_cast<DWORD>(result)) + ".");
        }
    }

    // `bytes` as stored: a text's from TextBytes, a number's four.
    void SetValue(const std::string& section, const std::string& name, const OpenKey& sub,
                  DWORD type, const std::string& bytes) const {
        const LONG result = ::RegSetValueExW(sub.Get(), Utf16(name).c_str(), 0, type,
                                             reinterpret_cast<const BYTE*>(bytes.data()),
                                             static_cast<DWORD>(bytes.size()));
        if (result != ERROR_SUCCESS) {
            throw std::runtime_error("Cannot save the setting \"" + name + "\" in \"" +
                                     Where(section) +
                                     "\": " + SystemErrorText(static_cast<DWORD>(result)) + ".");
        }
    }

    std::string path_;  // HKEY_CURRENT_USER\Software\...
    OpenKey key_;       // held until the store is released; no flush on closing
    // Result of opening the base key; CreateSection reports it when key_ is null.
    LONG createError_ = ERROR_SUCCESS;
};

}  // namespace

// A store is returned even when its key could not be opened; the caller learns of that from the
// first write, not here.
std::unique_ptr<TSettingsStore> CreateSettingsStore(const std::string& keyPath) {
    return std::make_unique<RegistrySettings>(keyPath);
}

}  // namespace lumetra
