// What stands for a file's bytes without reading them.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "runtime/base/io/file_sharing.h"

namespace rk::io {

// A file as it stands: the same device, inode, size, and modification and
// change times (to the nanosecond) stand for the same bytes. The change
// time moves with every write and with a modification time set back.
struct FileStamp {
    sharing::FileId id;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    static FileStamp Of(const struct stat& st);
    bool operator==(const FileStamp&) const = default;
};

namespace sharing {

// The stamp each name had when the process first opened it: the inputs
// the process chose stay those files, through every later open (another
// road, or a clip opened again to render it after a probe). True when the
// name is new to the process (the stamp is then remembered) or still has
// that stamp; false when the file changed since, and the name is then
// noted as changed.
bool HoldsFirstStamp(const std::string& path, const FileStamp& stamp);
// For tests that rewrite a file between two uses of it: every name is new
// to the process again, and none is noted as changed.
void ForgetFirstStamps();

}  // namespace sharing
}  // namespace rk::io
