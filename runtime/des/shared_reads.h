// One read of each input for every group of a render. The sound and the
// picture groups each read a clip's file from its start; a file both read
// is opened and read once, and each sample goes to the group whose stream
// it belongs to: the one reading ahead keeps the other's samples for it.
// Where one group is so far ahead that the kept samples would pass a bound,
// the other stops sharing and reads the file again on its own, from the
// sample it had reached, so memory stays bounded and neither waits for the
// other. Either way each group gets the very samples it would read alone.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "runtime/base/mutex.h"
#include "runtime/base/thread_annotations.h"
#include "runtime/source/media_source.h"

namespace rk::des {

class SharedReads {
public:
    // Samples kept for the group behind, at most, for each file.
    static constexpr size_t kKeptBytes = 32u << 20;

    explicit SharedReads(size_t keptBytes = kKeptBytes) : m_keptBytes(keptBytes) {}
    SharedReads(const SharedReads&) = delete;
    SharedReads& operator=(const SharedReads&) = delete;

    // Before the groups start: the group of `major` reads `paths` in this
    // order (a file named twice is read twice). One sound group and one
    // picture group at most.
    void Expect(const GUID& major, const std::vector<std::string>& paths) EXCLUDES(m_lock);

    // The `occurrence`-th read of `path` by the group of `major`: a source
    // that gives the samples of the file's first stream of `major` alone.
    HRESULT Open(const std::string& path, size_t occurrence, const GUID& major,
                 std::unique_ptr<source::MediaSource>& out, std::string& error) EXCLUDES(m_lock);

    struct File;  // one file's shared reading (shared_reads.cpp)

private:
    using Key = std::pair<std::string, size_t>;  // path, occurrence
    // The file both groups read, null when only one does.
    std::shared_ptr<File> Share(const Key& key) EXCLUDES(m_lock);
    const size_t m_keptBytes;
    base::Mutex m_lock;
    std::map<Key, unsigned> m_expected GUARDED_BY(m_lock);  // the groups that will read it, a bit each
    // Files one group opened and another is still to open.
    std::map<Key, std::shared_ptr<File>> m_open GUARDED_BY(m_lock);
};

}  // namespace rk::des
