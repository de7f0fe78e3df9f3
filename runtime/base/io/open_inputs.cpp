#include "runtime/base/io/open_inputs.h"

#include <sys/resource.h>

#include <algorithm>
#include <list>
#include <unordered_map>

#include "runtime/base/io/file_io.h"
#include "runtime/base/mutex.h"

namespace rk::io::open_inputs {
namespace {

constexpr rlim_t kMaxHeld = 256;

// A quarter of the descriptor limit, at most kMaxHeld: the rest stays for
// the output, the codecs and whatever else the process opens.
std::size_t Limit() {
    static const std::size_t limit = [] {
        rlimit lim{};
        if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return std::size_t{kMaxHeld};
        return static_cast<std::size_t>(std::clamp<rlim_t>(lim.rlim_cur / 4, 4, kMaxHeld));
    }();
    return limit;
}

struct Table {
    rk::base::Mutex mutex;
    std::list<InputFile*> order GUARDED_BY(mutex);  // least recently used first
    std::unordered_map<InputFile*, std::list<InputFile*>::iterator> where GUARDED_BY(mutex);
};

Table& TheTable() {
    static Table table;
    return table;
}

}  // namespace

void Touch(InputFile* f) {
    Table& t = TheTable();
    rk::base::MutexLock lock(t.mutex);
    if (auto it = t.where.find(f); it != t.where.end()) {
        t.order.splice(t.order.end(), t.order, it->second);
    } else {
        t.where[f] = t.order.insert(t.order.end(), f);
    }
    // Park the least recently used that are not being read right now.
    for (auto it = t.order.begin(); t.order.size() > Limit() && it != t.order.end();) {
        InputFile* victim = *it;
        if (victim != f && victim->Park()) {
            t.where.erase(victim);
            it = t.order.erase(it);
        } else {
            ++it;
        }
    }
}

void Forget(InputFile* f) {
    Table& t = TheTable();
    rk::base::MutexLock lock(t.mutex);
    if (auto it = t.where.find(f); it != t.where.end()) {
        t.order.erase(it->second);
        t.where.erase(it);
    }
}

}  // namespace rk::io::open_inputs
