// The settings store: a few named values in one section under a per-user key. The
// registry holds it on Windows; elsewhere a typed text file in the form of a registry export.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lumetra {

inline const std::string SettingsKey = "Software\\Orlenda\\Lumetra";

class TSettingsStore {
  public:
    virtual ~TSettingsStore() = default;  // releases the key

    // A missing section or value yields the default; a value of a type that cannot be read
    // as asked raises std::runtime_error.
    virtual std::int32_t ReadInteger(const std::string& section, const std::string& name,
                                     std::int32_t defaultValue) = 0;
    virtual std::string ReadString(const std::string& section, const std::string& name,
                                   const std::string& defaultValue) = 0;
    // A write that cannot be stored raises std::runtime_error.
    virtual void WriteInteger(const std::string& section, const std::string& name,
                              std::int32_t value) = 0;
    virtual void WriteString(const std::string& section, const std::string& name,
                             const std::string& value) = 0;
};

// Opens the key, creating it when missing. Reports nothing.
std::unique_ptr<TSettingsStore> CreateSettingsStore(const std::string& keyPath);

}  // namespace lumetra
