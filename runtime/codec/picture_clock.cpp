#include "runtime/codec/picture_clock.h"

#include <algorithm>
#include <cstddef>

namespace rk::codec {
namespace {

// Stamps kept at most while no picture comes out (a stream of damage).
constexpr size_t kMaxPending = 64;

}  // namespace

int64_t PictureClock::Sent(std::optional<REFERENCE_TIME> stamp) {
    const int64_t tag = m_next++;
    if (!stamp) return tag;
    if (m_pending.size() >= kMaxPending) m_pending.erase(m_pending.begin());
    m_pending.push_back({tag, *stamp});
    return tag;
}

std::optional<REFERENCE_TIME> PictureClock::Shown(std::optional<int64_t> tag, int reorder) {
    if (tag) {
        // m_pending is in the order sent: the ones before `tag` lead it.
        const auto before = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.tag >= *tag; });
        const std::ptrdiff_t waiting = before - m_pending.begin();
        const std::ptrdiff_t allowed = std::max(reorder, 0);
        if (waiting > allowed) m_pending.erase(m_pending.begin(), m_pending.begin() + (waiting - allowed));
    }
    if (m_pending.empty()) return std::nullopt;
    // The earliest stamp; of equal ones the first sent.
    const auto earliest = std::min_element(m_pending.begin(), m_pending.end(),
                                           [](const Pending& a, const Pending& b) { return a.stamp < b.stamp; });
    const REFERENCE_TIME stamp = earliest->stamp;
    m_pending.erase(earliest);
    return stamp;
}

void PictureClock::Reset() {
    m_pending.clear();
    m_next = 0;
}

}  // namespace rk::codec
