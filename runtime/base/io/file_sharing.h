// Which files the process has open, known by device and inode rather than by
// name, so that a join can never write one of its own inputs, whatever path,
// link or mount names it. The rules are those of files opened for reading
// without write sharing: a file held for reading cannot be replaced, and a
// file being replaced cannot be opened for reading.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace rk::io::sharing {

struct FileId {
    std::uint64_t device = 0, inode = 0;
    static FileId Of(const struct stat& st) {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    auto operator<=>(const FileId&) const = default;
};

// Counted: a file opened twice for reading is held until both close.
void HoldForReading(FileId id);
void ReleaseReading(FileId id);
bool IsHeldForReading(FileId id);

// A file that changed while it was read stays changed for the process: a
// later open of the name (another road through the same inputs) fails as
// the read did, rather than taking the changed file for the one chosen.
void NoteChanged(const std::string& path);
bool HasChanged(const std::string& path);

void HoldForReplacing(FileId id);
void ReleaseReplacing(FileId id);
bool IsHeldForReplacing(FileId id);

}  // namespace rk::io::sharing
