#include "runtime/base/io/file_sharing.h"

#include "runtime/base/io/file_stamp.h"

#include <map>
#include <mutex>
#include <set>

namespace rk::io::sharing {
namespace {

struct Holds {
    std::mutex mutex;
    std::map<FileId, int> reading, replacing;
    std::set<std::string> changed;
    std::map<std::string, FileStamp> first;  // by name, as opened
};

Holds& TheHolds() {
    static Holds holds;
    return holds;
}

void Add(std::map<FileId, int>& m, FileId id) {
    std::lock_guard lock(TheHolds().mutex);
    ++m[id];
}

void Remove(std::map<FileId, int>& m, FileId id) {
    std::lock_guard lock(TheHolds().mutex);
    if (auto it = m.find(id); it != m.end() && --it->second <= 0) m.erase(it);
}

bool Has(const std::map<FileId, int>& m, FileId id) {
    std::lock_guard lock(TheHolds().mutex);
    return m.count(id) != 0;
}

}  // namespace

void HoldForReading(FileId id) { Add(TheHolds().reading, id); }
void ReleaseReading(FileId id) { Remove(TheHolds().reading, id); }
bool IsHeldForReading(FileId id) { return Has(TheHolds().reading, id); }

void NoteChanged(const std::string& path) {
    std::lock_guard lock(TheHolds().mutex);
    TheHolds().changed.insert(path);
}

bool HasChanged(const std::string& path) {
    std::lock_guard lock(TheHolds().mutex);
    return TheHolds().changed.count(path) != 0;
}

bool HoldsFirstStamp(const std::string& path, const FileStamp& stamp) {
    std::lock_guard lock(TheHolds().mutex);
    const auto [it, bNew] = TheHolds().first.try_emplace(path, stamp);
    if (bNew || it->second == stamp) return true;
    TheHolds().changed.insert(path);
    return false;
}

void ForgetFirstStamps() {
    std::lock_guard lock(TheHolds().mutex);
    TheHolds().first.clear();
    TheHolds().changed.clear();
}

void HoldForReplacing(FileId id) { Add(TheHolds().replacing, id); }
void ReleaseReplacing(FileId id) { Remove(TheHolds().replacing, id); }
bool IsHeldForReplacing(FileId id) { return Has(TheHolds().replacing, id); }

}  // namespace rk::io::sharing
