#include "cli/output/saved_file.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "utils/path_text.h"

namespace lumetra {

namespace {

// Lives until the process ends: the exit path may run while other threads keep their files.
struct Unkept {
    std::mutex mutex;
    std::set<std::string> names;
};

Unkept& UnkeptFiles() {
    static Unkept* const unkept = new Unkept;
    return *unkept;
}

std::string Refusal(const std::string& path, bool replace) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path named = PathFromUtf8(path);
    const fs::file_status status = fs::status(named, ec);
    if (fs::is_directory(status)) {
        return path + " is a folder: name the file to write";
    }
    if (fs::exists(status)) {
        return replace ? "" : path + " exists: name another file, or add --force to replace it";
    }
    if (fs::is_symlink(fs::symlink_status(named, ec))) {
        return path + " is a link to " + Utf8FromPath(fs::read_symlink(named, ec)) +
               ", which is not there: name the file itself, or remove the link";
    }
    const fs::path folder = named.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        return "there is no folder " + Utf8FromPath(folder) + " to write " + path + " in";
    }
    return {};
}

}  // namespace

std::unique_ptr<SavedFile> SavedFile::Reserve(const std::string& path, bool replace,
                                              std::size_t size) {
    if (const std::string refusal = Refusal(path, replace); !refusal.empty()) {
        throw std::runtime_error(refusal);
    }
    std::unique_ptr<SavedFile> file(new SavedFile(path, replace));
    file->Make(size);
    return file;
}

SavedFile::~SavedFile() {
    Discard();
}

void SavedFile::List(const std::string& temporary) {
    Unkept& unkept = UnkeptFiles();
    const std::lock_guard lock(unkept.mutex);
    unkept.names.insert(temporary);
}

void SavedFile::Unlist(const std::string& temporary) {
    Unkept& unkept = UnkeptFiles();
    const std::lock_guard lock(unkept.mutex);
    unkept.names.erase(temporary);
}

void SavedFile::RemoveUnkeptBeforeExit() {
    Unkept& unkept = UnkeptFiles();
    const std::lock_guard lock(unkept.mutex);
    for (const std::string& name : unkept.names) {
        Remove(name);
    }
    unkept.names.clear();
}

}  // namespace lumetra
