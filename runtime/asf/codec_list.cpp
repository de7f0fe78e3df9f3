/*
 * Packs codec entries into one byte buffer and decodes them on demand. push_back serializes an
 * entry and passes it to AppendStored, which also takes bytes already in stored form and either
 * lengthens the last run or starts a new one. For reading, RunOf finds an entry's run and Unpack
 * decodes that run's bytes. Copies of a list share one Runs block, so edits to its contents go
 * through Writable first.
 */
#include "runtime/asf/codec_list.h"

#include <algorithm>
#include <cstring>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/text.h"

namespace rk::asf {
namespace {

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The bytes of an entry run from `at` in a buffer of cb.
std::size_t Counted(const std::uint8_t* p, std::size_t cb, std::size_t at, std::size_t unit) {
    // 0 means failure and passes through the chained calls; no real position is 0, as the type's
    // two bytes come first. The result may lie past cb, which the next call or StoredSize's last
    // test catches.
    if (at == 0 || cb < at + 2) return 0;
    return at + 2 + std::size_t{Word(p + at)} * unit;
}

void PutCharCounted(std::vector<std::uint8_t>& out, const std::wstring& s) {
    const std::vector<std::uint8_t> text = s.empty() ? std::vector<std::uint8_t>() : Utf16FromWide(s);
    // The count is in 16-bit units and must fit its two-byte field, so longer text is cut to 65535
    // units.
    const std::size_t chars = std::min<std::size_t>(text.size() / 2, 0xFFFF);
    out.push_back(static_cast<std::uint8_t>(chars));
    out.push_back(static_cast<std::uint8_t>(chars >> 8));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(chars * 2));
}

}  // namespace

std::size_t CodecList::StoredSize(const std::uint8_t* p, std::size_t cb) {
    // Starts at 2 to step over the type. A three-character name ends at 2 + 2 + 6 = 10, an empty
    // description at 12, and four bytes of information at 18.
    std::size_t at = Counted(p, cb, 2, 2);   // after the name
    at = Counted(p, cb, at, 2);              // after the description
    at = Counted(p, cb, at, 1);              // after the information
    return at <= cb ? at : 0;
}

CodecList::Runs& CodecList::Writable() {
    // Copy on write: a block that another list also holds is cloned, so that list does not see the
    // change.
    if (!m_pRuns)
        m_pRuns = std::make_shared<Runs>();
    else if (m_pRuns.use_count() > 1)
        m_pRuns = std::make_shared<Runs>(*m_pRuns);
    return *m_pRuns;
}

void CodecList::AppendStored(const std::uint8_t* p, std::size_t cb, std::size_t times) {
    if (times == 0) return;
    Runs& r = Writable();
    const std::size_t last = r.runs.empty() ? 0 : r.runs.back().offset;
    // Only the last run is compared, so equal entries share bytes only when adjacent. Its length
    // is whatever follows its offset, which holds because new bytes go at the end.
    if (r.runs.empty() || r.bytes.size() - last != cb || std::memcmp(r.bytes.data() + last, p, cb) != 0) {
        r.runs.push_back({r.count, r.bytes.size()});
        r.bytes.insert(r.bytes.end(), p, p + cb);
    }
    r.count += times;
}

void CodecList::push_back(const CodecEntry& entry) {
    std::vector<std::uint8_t> stored = {static_cast<std::uint8_t>(entry.type), static_cast<std::uint8_t>(entry.type >> 8)};
    PutCharCounted(stored, entry.name);
    PutCharCounted(stored, entry.description);
    const std::size_t cbInfo = std::min<std::size_t>(entry.info.size(), 0xFFFF);
    stored.push_back(static_cast<std::uint8_t>(cbInfo));
    stored.push_back(static_cast<std::uint8_t>(cbInfo >> 8));
    stored.insert(stored.end(), entry.info.begin(), entry.info.begin() + static_cast<std::ptrdiff_t>(cbInfo));
    AppendStored(stored.data(), stored.size());
}

std::size_t CodecList::RunOf(std::size_t i) const {
    const std::vector<Run>& runs = m_pRuns->runs;
    // Finds the first run starting after i and steps back one. After A, A, B the runs start at 0
    // and 2, so i = 1 gives run 0. The list must not be empty; the first run starts at 0, so the
    // step back stays in range.
    const auto run = std::upper_bound(runs.begin(), runs.end(), i, [](std::size_t index, const Run& x) { return index < x.first; });
    return static_cast<std::size_t>(run - runs.begin()) - 1;
}

CodecEntry CodecList::Unpack(std::size_t run) const {
    const Runs& r = *m_pRuns;
    const std::size_t begin = r.runs[run].offset;
    // A run stores no length: it ends where the next begins, or at the end of the bytes for the
    // last.
    const std::size_t end = run + 1 == r.runs.size() ? r.bytes.size() : r.runs[run + 1].offset;
    Cursor c(r.bytes.data() + begin, end - begin);
    CodecEntry e;
    std::uint16_t len = 0;
    const std::uint8_t* p = nullptr;
    // The bytes were measured by StoredSize (or written by push_back): every read succeeds.
    if (c.U16(e.type) && c.U16(len) && c.Span(std::size_t{len} * 2, p)) e.name = WideFromUtf16(p, std::size_t{len} * 2);
    if (c.U16(len) && c.Span(std::size_t{len} * 2, p)) e.description = WideFromUtf16(p, std::size_t{len} * 2);
    if (c.U16(len)) (void)c.Bytes(len, e.info);
    return e;
}

void CodecList::ShrinkToFit() {
    if (!m_pRuns) return;
    // A block shared with another list is cloned here before it is trimmed.
    Runs& r = Writable();
    r.runs.shrink_to_fit();
    r.bytes.shrink_to_fit();
}

std::size_t CodecList::Bytes() const {
    // Counts capacity rather than size, and lists sharing a block each report all of it.
    return m_pRuns ? sizeof(Runs) + m_pRuns->runs.capacity() * sizeof(Run) + m_pRuns->bytes.capacity() : 0;
}

bool CodecList::operator==(const CodecList& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i]) return false;
    return true;
}

}  // namespace rk::asf
