// A file lumetra-cli makes from what it read (the flash, a backup of it): its place is taken
// before the port is opened, and it is written whole or not at all. A new file is made beside
// the target at once, with room for the bytes to come, so that a folder that takes no file, a
// full disk or a name that is not free is said before anything is read; once the bytes are in,
// it is flushed to the disk and renamed onto the target. A crash, a full disk or an interrupt
// leaves the old file or none, never part of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "utils/translate.h"

namespace lumetra {

// Why a file is not saved, with what to do: what() in the reader's language, English() for the
// records.
class SavedFileError : public std::runtime_error {
  public:
    explicit SavedFileError(const Saying& said)
        : std::runtime_error(said.Local), english_(said.English) {}
    const std::string& English() const { return english_; }

  private:
    std::string english_;
};

// What `error` says, as the person reads it and as the records keep it.
Saying SaidOf(const std::exception& error);

class SavedFile {
  public:
    // The place for `path`, with room for `size` bytes. Refused, with SavedFileError and
    // the line that says why and what to do: `path` is a folder, a link that leads nowhere, a
    // file there already (unless `replace`), or its folder is missing, takes no new file or
    // has no room.
    static std::unique_ptr<SavedFile> Reserve(const std::string& path, bool replace,
                                              std::size_t size);
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;
    // The new file goes unless it was kept.
    ~SavedFile();

    // Writes `bytes` into the new file, flushes it and its name to the disk and gives it the
    // target's name. Without `replace` a file that appeared there meanwhile is left alone.
    // Throws SavedFileError naming the path and the system's reason; nothing of the new
    // file is left then.
    void Keep(const std::string& bytes);
    const std::string& Path() const { return path_; }

    // Removes every new file not kept yet, for a process that ends now, before their owners
    // can.
    static void RemoveUnkeptBeforeExit();

  private:
    SavedFile(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {}
    // Makes the new file beside the target with room for `size` bytes; throws as Reserve.
    void Make(std::size_t size);
    // Closes and removes the new file.
    void Discard();
    // The new files not kept yet, by name, for RemoveUnkeptBeforeExit.
    static void List(const std::string& temporary);
    static void Unlist(const std::string& temporary);
    static void Remove(const std::string& temporary);  // by its name, as the system does

    const std::string path_;
    const bool replace_;
    std::string temporary_;      // the new file's name, until it is kept
    std::intptr_t handle_ = -1;  // the new file, open until it is kept
};

}  // namespace lumetra
