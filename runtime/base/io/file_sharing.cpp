/*
 * Keeps one process-wide table, behind a single mutex, of the files in use and of what each name
 * first stood for. Holds are counted by file id, reading and replacing apart; stamps and change
 * marks go by the exact path string, so two spellings of one file are separate entries. Nothing
 * here refuses an open: callers ask and act on the answer.
 */
#include "runtime/base/io/file_sharing.h"

#include "runtime/base/io/file_stamp.h"

#include <map>
#include <set>

#include "runtime/base/mutex.h"

namespace rk::io::sharing {
namespace {

using Counts = std::map<FileId, int>;

struct Holds {
    rk::base::Mutex mutex;
    Counts reading GUARDED_BY(mutex);
    Counts replacing GUARDED_BY(mutex);
    std::set<std::string> changed GUARDED_BY(mutex);
    std::map<std::string, FileStamp> first GUARDED_BY(mutex);  // by name, as opened
};

Holds& TheHolds() {
    static Holds holds;
    return holds;
}

// `which` names the count (reading or replacing); it is only dereferenced
// under the lock.
void Add(Counts Holds::*which, FileId id) {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    ++(h.*which)[id];
}

// Erases a count that reaches zero, because Has tests only for the key: two holds go 2, 1, gone.
// Releasing an id that isn't held does nothing.
void Remove(Counts Holds::*which, FileId id) {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    Counts& m = h.*which;
    if (auto it = m.find(id); it != m.end() && --it->second <= 0) m.erase(it);
}

bool Has(Counts Holds::*which, FileId id) {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    return (h.*which).count(id) != 0;
}

}  // namespace

void HoldForReading(FileId id) { Add(&Holds::reading, id); }
void ReleaseReading(FileId id) { Remove(&Holds::reading, id); }
bool IsHeldForReading(FileId id) { return Has(&Holds::reading, id); }

void NoteChanged(const std::string& path) {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    h.changed.insert(path);
}

bool HasChanged(const std::string& path) {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    return h.changed.count(path) != 0;
}

bool HoldsFirstStamp(const std::string& path, const FileStamp& stamp) {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    // try_emplace leaves an existing stamp alone, so later opens are compared with the first one,
    // not the latest. After stamps A, B, A the third call returns true, yet HasChanged stays true.
    const auto [it, bNew] = h.first.try_emplace(path, stamp);
    if (bNew || it->second == stamp) return true;
    h.changed.insert(path);
    return false;
}

// Leaves the reading and replacing counts, which belong to files still open.
void ForgetFirstStamps() {
    Holds& h = TheHolds();
    rk::base::MutexLock lock(h.mutex);
    h.first.clear();
    h.changed.clear();
}

void HoldForReplacing(FileId id) { Add(&Holds::replacing, id); }
void ReleaseReplacing(FileId id) { Remove(&Holds::replacing, id); }
bool IsHeldForReplacing(FileId id) { return Has(&Holds::replacing, id); }

}  // namespace rk::io::sharing
