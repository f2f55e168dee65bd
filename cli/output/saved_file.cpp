#include "cli/output/saved_file.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

#include "utils/path_text.h"
#include "utils/translate.h"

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
        return Tr("{path} is a folder: name the file to write", {{"path", path}});
    }
    if (fs::exists(status)) {
        return replace ? ""
                       : Tr("{path} exists: name another file, or add --force to replace it",
                            {{"path", path}});
    }
    if (fs::is_symlink(fs::symlink_status(named, ec))) {
        return Tr(
            "{path} is a link to {target}, which is not there: name the file itself, or "
            "remove the link",
            {{"path", path}, {"target", Utf8FromPath(fs::read_symlink(named, ec))}});
    }
    const fs::path folder = named.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        return Tr("there is no folder {folder} to write {path} in",
                  {{"folder", Utf8FromPath(folder)}, {"path", path}});
    }
    return {};
}

}  // namespace

Saying SaidOf(const std::exception& error) {
    if (const auto* saved = dynamic_cast<const SavedFileError*>(&error)) {
        return {saved->what(), saved->English()};
    }
    return {error.what(), error.what()};
}

std::unique_ptr<SavedFile> SavedFile::Reserve(const std::string& path, bool replace,
                                              std::size_t size) {
    if (const Saying refusal = SaidInBoth([&] { return Refusal(path, replace); });
        !refusal.Local.empty()) {
        throw SavedFileError(refusal);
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
