// The settings file holding any bytes. Two layers:
// - the registry-export text: reading never fails; what it reads, written and read again, gives
//   the same keys and values, and the written text reads back whole;
// - the store on the file, used as the window uses it: reads at start (the first read error
//   stops them, the rest keep the window's own values), then every value written back at close.
//   Creating the store leaves the file alone; what the window read, it reads again after the
//   close; and a file with lines the store cannot read is never lost to that save: it is kept
//   beside the new file, byte for byte.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/history_format.h"
#include "settings/reg_file.h"
#include "settings/settings_store.h"
#include "tests/fuzz/fuzz_check.h"

namespace fs = std::filesystem;
using namespace lumetra;

namespace {

fs::path configHome;

fs::path Folder() {
    return configHome / "Orlenda";
}
fs::path File() {
    return Folder() / "Lumetra.reg";
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool SameValue(const RegValue& a, const RegValue& b) {
    return a.name == b.name && a.kind == b.kind && a.number == b.number && a.data == b.data;
}

// The keys and the values that could be read, in order.
bool SameReadableContent(const RegFile& read, const RegFile& again) {
    if (read.keys.size() != again.keys.size()) {
        return false;
    }
    for (std::size_t k = 0; k < read.keys.size(); ++k) {
        if (read.keys[k].path != again.keys[k].path) {
            return false;
        }
        std::vector<RegValue> readable;
        for (const RegValue& value : read.keys[k].values) {
            if (value.kind != RegValue::Kind::Unreadable) {
                readable.push_back(value);
            }
        }
        const auto& values = again.keys[k].values;
        if (!std::equal(readable.begin(), readable.end(), values.begin(), values.end(),
                        SameValue)) {
            return false;
        }
    }
    return true;
}

void CheckTextRoundTrip(const std::string& text) {
    const RegFile read = ParseRegFile(text);
    const std::string written = FormatRegFile(read);
    const RegFile again = ParseRegFile(written);
    FUZZ_CHECK(again.unreadableLines == 0);
    FUZZ_CHECK(SameReadableContent(read, again));
    FUZZ_CHECK(FormatRegFile(again) == written);
}

// What the window holds of the settings.
struct WindowValues {
    std::int32_t top = 100, width = 200, left = 300, height = 400;
    std::string history, file, port;
    bool operator==(const WindowValues&) const = default;
};

const std::string kWindow = "window";

// Start-up: the values in order, each kept at once; a read error leaves the rest as they are.
WindowValues ReadAsTheWindowDoes(TSettingsStore& store) {
    WindowValues values;
    try {
        values.top = store.ReadInteger(kWindow, "top", values.top);
        values.width = store.ReadInteger(kWindow, "width", values.width);
        values.left = store.ReadInteger(kWindow, "left", values.left);
        values.height = store.ReadInteger(kWindow, "height", values.height);
        values.history =
            HistoryToText(HistoryFromText(store.ReadString(kWindow, "osdownloaded", "")));
        values.file = store.ReadString(kWindow, "lastosdownloaded", "");
    } catch (const std::runtime_error&) {
    }
    // The port comes at the first refresh; an error there selects none.
    try {
        values.port = store.ReadString(kWindow, "com", "");
    } catch (const std::runtime_error&) {
    }
    return values;
}

void WriteAsTheWindowDoes(TSettingsStore& store, const WindowValues& values) {
    store.WriteInteger(kWindow, "top", values.top);
    store.WriteInteger(kWindow, "width", values.width);
    store.WriteInteger(kWindow, "left", values.left);
    store.WriteInteger(kWindow, "height", values.height);
    store.WriteString(kWindow, "osdownloaded", values.history);
    store.WriteString(kWindow, "lastosdownloaded", values.file);
    store.WriteString(kWindow, "com", values.port);
}

std::vector<fs::path> KeptAside() {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(Folder())) {
        if (entry.path().filename().string().starts_with("Lumetra.reg.unreadable-")) {
            kept.push_back(entry.path());
        }
    }
    return kept;
}

void CheckStore(const std::string& text) {
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    std::ofstream(File(), std::ios::binary) << text;

    auto store = CreateSettingsStore(SettingsKey);
    FUZZ_CHECK(ReadWhole(File()) == text);
    const WindowValues read = ReadAsTheWindowDoes(*store);
    WriteAsTheWindowDoes(*store, read);

    const std::string saved = ReadWhole(File());
    FUZZ_CHECK(ParseRegFile(saved).unreadableLines == 0);
    FUZZ_CHECK(ReadAsTheWindowDoes(*CreateSettingsStore(SettingsKey)) == read);

    const auto kept = KeptAside();
    if (ParseRegFile(text).unreadableLines > 0) {
        FUZZ_CHECK(kept.size() == 1 && ReadWhole(kept.front()) == text);
    } else {
        FUZZ_CHECK(kept.empty());
    }
}

void RemoveConfigHome() {
    fs::remove_all(configHome);
}

}  // namespace

// Every save is flushed to the disk: a file system in memory keeps that cheap.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = (base / "lumetra-fuzz-settings-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    configHome = pattern;
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    std::atexit(RemoveConfigHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckTextRoundTrip(text);
    CheckStore(text);
    return 0;
}
