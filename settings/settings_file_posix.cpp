// The settings store on systems without a registry: one file in the form of a registry
// export below the user's configuration folder. The key path without its leading
// "Software" names the file: "Software\Orlenda\Lumetra" is Orlenda/Lumetra.reg.
//
// Like the registry, the file is the only state: every read loads it afresh and every
// write loads it, changes one value and puts a complete new file in its place, so two
// programs that close one after the other leave the values of the last one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "utils/utils.h"

namespace lumetra {

namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }
    // Closing reports a write error that some file systems keep until then.
    int Close() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

// $XDG_CONFIG_HOME when it names an absolute path, else $HOME/.config; empty when neither.
std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config";
    }
    return {};
}

std::vector<std::string> SplitKeyPath(const std::string& keyPath) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = keyPath.find('\\', start);
        parts.push_back(keyPath.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A registry text ends at its first zero byte.
std::string UpToZero(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

class SettingsFile final : public TSettingsStore {
  public:
    explicit SettingsFile(const std::string& keyPath) : key_("HKEY_CURRENT_USER\\" + keyPath) {
        auto parts = SplitKeyPath(keyPath);
        if (parts.size() > 1 && SameTextIgnoringCase(parts.front(), "Software")) {
            parts.erase(parts.begin());
        }
        const std::string home = ConfigHome();
        if (home.empty()) {
            return;
        }
        folder_ = home;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            folder_ += '/' + parts[i];
        }
        path_ = folder_ + '/' + parts.back() + ".reg";
    }

    // Makes the folders and the file, with the header and no key, when it is missing.
    void CreateKey() {
        const FileDescriptor folder = LockFolder();
        struct stat info {};
        if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) {
            Save(folder.Get(), FormatRegFile({}));
        }
    }

    std::int32_t ReadInteger(const std::string& section, const std::string& name,
                             std::int32_t defaultValue) override {
        const auto value = Find(section, name);
        if (!value) {
            return defaultValue;
        }
        switch (value->kind) {
            case RegValue::Kind::Dword:
                return static_cast<std::int32_t>(value->number);
            case RegValue::Kind::Text:
                return TextToInt32(UpToZero(value->data)).value_or(defaultValue);
            case RegValue::Kind::Unreadable:
                break;
        }
        ReadError(name, value->data);
    }

    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& defaultValue) override {
        const auto value = Find(section, name);
        if (!value) {
            return defaultValue;
        }
        switch (value->kind) {
            case RegValue::Kind::Text:
                return UpToZero(value->data);
            case RegValue::Kind::Dword:
                ReadError(name, "it holds a number (dword), not a text");
            case RegValue::Kind::Unreadable:
                break;
        }
        ReadError(name, value->data);
    }

    void WriteInteger(const std::string& section, const std::string& name,
                      std::int32_t value) override {
        Update(section, [&](RegKey& key) {
            const RegValue* old = key.Find(name);
            if (old != nullptr && old->kind == RegValue::Kind::Text) {
                // A number over a text stays a text, as the registry's settings class keeps it.
                key.Set({name, RegValue::Kind::Text, 0, std::to_string(value)});
            } else {
                key.Set({name, RegValue::Kind::Dword, static_cast<std::uint32_t>(value), {}});
            }
        });
    }

    void WriteString(const std::string& section, const std::string& name,
                     const std::string& value) override {
        Update(section, [&](RegKey& key) { key.Set({name, RegValue::Kind::Text, 0, value}); });
    }

  private:
    std::string KeyOf(const std::string& section) const { return key_ + '\\' + section; }

    // A missing file is an empty one.
    std::string Load() const {
        struct stat info {};
        if (path_.empty() ||
            (::stat(path_.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))) {
            return {};
        }
        return ReadFileToString(path_);
    }

    std::optional<RegValue> Find(const std::string& section, const std::string& name) const {
        RegFile file = ParseRegFile(Load());
        RegKey* key = file.Find(KeyOf(section));
        RegValue* value = key != nullptr ? key->Find(name) : nullptr;
        return value != nullptr ? std::optional<RegValue>(std::move(*value)) : std::nullopt;
    }

    void Update(const std::string& section, const std::function<void(RegKey&)>& change) {
        const FileDescriptor folder = LockFolder();
        const std::string old = Load();
        RegFile file = ParseRegFile(old);
        change(file.FindOrAdd(KeyOf(section)));
        // The new file holds only what could be read. A file with more in it (a garbled or
        // foreign file, a person's mistyped line) would be lost for good, and with it the values
        // the window fell back from: it is kept beside the new one, once, before it is replaced.
        if (file.unreadableLines > 0) {
            WriteNewFile(path_ + ".unreadable-", old);
        }
        Save(folder.Get(), FormatRegFile(file));
    }

    // Makes the folders (private to the user) and opens the last one, locked: a write loads,
    // changes and saves the file in one turn, so two programs saving at once lose nothing.
    FileDescriptor LockFolder() const {
        if (path_.empty()) {
            throw std::runtime_error(
                "Cannot save the settings: neither XDG_CONFIG_HOME nor HOME names a folder.");
        }
        for (std::size_t slash = folder_.find('/', 1);; slash = folder_.find('/', slash + 1)) {
            const std::string prefix = folder_.substr(0, slash);
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                SaveError("cannot create the folder \"" + prefix + "\": " + std::strerror(errno));
            }
            if (slash == std::string::npos) {
                break;
            }
        }
        FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0) {
            SaveError(std::strerror(errno));
        }
        // A file system without locks still saves; only the turn-taking is lost.
        while (::flock(folder.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        return folder;
    }

    // Writes `text` to a new file, named `prefix` and six random characters, private to the
    // user and flushed to the disk; its name, or SaveError with no file left behind.
    std::string WriteNewFile(const std::string& prefix, const std::string& text) const {
        std::string name = prefix + "XXXXXX";
        FileDescriptor file(::mkostemp(name.data(), O_CLOEXEC));
        if (file.Get() < 0) {
            SaveError(std::strerror(errno));
        }
        const auto fail = [&](int error) {
            ::unlink(name.c_str());
            SaveError(std::strerror(error));
        };
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(file.Get(), text.data() + done, text.size() - done);
            if (n < 0 && errno != EINTR) {
                fail(errno);
            }
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        if (::fsync(file.Get()) != 0 || file.Close() != 0) {
            fail(errno);
        }
        return name;
    }

    // Writes a temporary file beside the old one, flushes it to the disk and renames it over
    // the old one: a crash or a full disk at any moment leaves the old file or the new one.
    void Save(int folder, const std::string& text) const {
        const std::string temporary = WriteNewFile(path_ + ".", text);
        if (::rename(temporary.c_str(), path_.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            SaveError(std::strerror(error));
        }
        // Makes the rename itself last; the new file is in place whatever this answers.
        ::fsync(folder);
    }

    [[noreturn]] void ReadError(const std::string& name, const std::string& why) const {
        throw std::runtime_error("Cannot read the setting \"" + name + "\" in \"" + path_ +
                                 "\": " + why + ".");
    }

    [[noreturn]] void SaveError(const std::string& why) const {
        throw std::runtime_error("Cannot save the settings to \"" + path_ + "\": " + why + ".");
    }

    std::string key_;     // HKEY_CURRENT_USER\Software\...
    std::string folder_;  // empty when there is no configuration folder
    std::string path_;
};

}  // namespace

std::unique_ptr<TSettingsStore> CreateSettingsStore(const std::string& keyPath) {
    auto store = std::make_unique<SettingsFile>(keyPath);
    try {
        store->CreateKey();
    } catch (const std::exception&) {
        // Creating reports nothing; a write that cannot be saved raises its own error.
    }
    return store;
}

}  // namespace lumetra
