/*
 * Lets a sound group and a picture group read one file through a single source. Expect records
 * which groups will read each path and occurrence, and Open gives either a plain source or a
 * SharedSource over a common File. A read by one group goes on through the file and queues the
 * other's samples; a group whose queue would pass the bound opens the file itself and skips what
 * it has had. SharedReads::m_lock covers the two maps, File::lock the reading state.
 */
#include "runtime/des/shared_reads.h"

#include <algorithm>
#include <deque>

namespace rk::des {

namespace {
constexpr size_t kSides = 2;  // sound, pictures
// The side is both the index into File::sides and the bit number in m_expected; every major type
// but video counts as sound.
size_t SideOf(const GUID& major) { return major == MEDIATYPE_Video ? 1 : 0; }

int FirstStream(const source::MediaSource& source, const GUID& major) {
    const auto& streams = source.Streams();
    for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].type.majortype == major) return static_cast<int>(i);
    return -1;
}
}  // namespace

// The state both groups hold by shared_ptr: the source, its remembered open and end results, and a
// queue for each side.
struct SharedReads::File {
    struct Side {
        bool bExpected = false;
        bool bDone = false;     // that group let go of it
        bool bOwn = false;      // fell too far behind: reads the file on its own
        int stream = -1;
        std::deque<codec::Packet> kept;
        size_t keptBytes = 0;
        std::uint64_t taken = 0;  // samples the group has had
    };

    explicit File(std::string filePath, size_t most) : path(std::move(filePath)), keptMost(most) {}

    // Opens the file once, for whichever group comes first.
    HRESULT OpenOnce(std::string& why) REQUIRES(lock) {
        if (!bOpened) {
            // Set before the attempt, so a failed open is not tried again: the second group gets
            // the same result and text.
            bOpened = true;
            std::string error;
            hrOpen = source::OpenMediaSource(path, source, &error);
            openError = error;
        }
        why = openError;
        return hrOpen;
    }

    // The next sample of `side`'s stream, reading on for it and keeping the
    // other side's samples.
    HRESULT Read(size_t me, codec::Packet& packet, std::string& why) REQUIRES(lock) {
        Side& mine = sides[me];
        // Kept samples were read before anything the source gives next, so they go first to keep
        // the stream's order.
        if (!mine.kept.empty()) {
            packet = std::move(mine.kept.front());
            mine.kept.pop_front();
            mine.keptBytes -= packet.data.size();
            ++mine.taken;
            return S_OK;
        }
        Side& other = sides[1 - me];
        // hrEnd stays set once reading ends, so the group behind can empty its queue and then get
        // the same result without touching the source again.
        while (hrEnd == S_OK) {
            codec::Packet p;
            const HRESULT hr = source->Read(p);
            if (hr != S_OK) {
                hrEnd = hr;
                endError = source->LastError();
                break;
            }
            if (p.stream == mine.stream) {
                packet = std::move(p);
                ++mine.taken;
                return S_OK;
            }
            if (p.stream != other.stream || !other.bExpected || other.bDone || other.bOwn) continue;
            // With 30 MB kept and a bound of 32 MB, a 3 MB sample gives 33 and ends the sharing;
            // exactly 32 would still be kept.
            if (other.keptBytes + p.data.size() > keptMost) {
                other.bOwn = true;  // it reads on its own from what it has had
                // The cleared samples were never counted in taken: with 100 handed over and 40
                // kept, the group's own read skips 100 and gives those 40 anew.
                other.kept.clear();
                other.keptBytes = 0;
                continue;
            }
            other.keptBytes += p.data.size();
            other.kept.push_back(std::move(p));
        }
        why = endError;
        return hrEnd;
    }

    const std::string path;
    const size_t keptMost;
    base::Mutex lock;
    bool bOpened GUARDED_BY(lock) = false;
    HRESULT hrOpen GUARDED_BY(lock) = S_OK;
    std::string openError GUARDED_BY(lock);
    std::unique_ptr<source::MediaSource> source GUARDED_BY(lock);
    Side sides[kSides] GUARDED_BY(lock);
    HRESULT hrEnd GUARDED_BY(lock) = S_OK;  // S_FALSE at the end, or why reading stopped
    std::string endError GUARDED_BY(lock);
};

namespace {

// One group's view of a shared file: its own stream's samples, in order.
class SharedSource final : public source::MediaSource {
public:
    SharedSource(std::shared_ptr<SharedReads::File> file, size_t side, int stream, const source::MediaSource& opened)
        : m_file(std::move(file)),
          m_side(side),
          m_duration(opened.Duration()),
          m_protected(opened.IsProtected()),
          m_fromSamples(opened.LengthFromSamples()),
          m_stream(stream) {
        m_streams = opened.Streams();
        m_notOffered = opened.NotOffered();
    }
    // Marks the side done so the other group stops queueing for it. The lock is released before
    // m_file is, as members go after the body.
    ~SharedSource() override {
        base::MutexLock lock(m_file->lock);
        SharedReads::File::Side& side = m_file->sides[m_side];
        side.bDone = true;
        side.kept.clear();
        side.keptBytes = 0;
    }

    HRESULT Read(codec::Packet& packet) override {
        if (m_own) return ReadOwn(packet);
        std::uint64_t taken = 0;
        {
            base::MutexLock lock(m_file->lock);
            SharedReads::File::Side& side = m_file->sides[m_side];
            if (!side.bOwn) {
                const HRESULT hr = m_file->Read(m_side, packet, m_error);
                if (hr != S_OK) m_tally = m_file->source->Tally();
                return hr;
            }
            // Copied out so that opening and skipping run without the lock and the other group can
            // read on.
            taken = side.taken;
        }
        return ReadOwnFrom(taken, packet);
    }
    HRESULT Seek(REFERENCE_TIME) override { return E_NOTIMPL; }
    REFERENCE_TIME Duration() const override { return m_duration; }
    bool IsProtected() const override { return m_protected; }
    const std::string& LastError() const override { return m_own ? m_own->LastError() : m_error; }
    bool LengthFromSamples() const override { return m_fromSamples; }
    source::ReadTally Tally() const override { return m_own ? m_own->Tally() : m_tally; }

private:
    // Fallen behind: the file again, past the samples already had.
    HRESULT ReadOwnFrom(std::uint64_t taken, codec::Packet& packet) {
        HRESULT hr = source::OpenMediaSource(m_file->path, m_own, &m_error);
        if (FAILED(hr)) {
            // Without m_own, LastError() gives m_error, which the open was handed, and the next
            // Read tries the open again.
            m_own.reset();
            return hr;
        }
        for (std::uint64_t n = 0; n < taken;) {
            hr = m_own->Read(packet);
            if (hr != S_OK) return hr;
            if (packet.stream == m_stream) ++n;
        }
        return ReadOwn(packet);
    }
    HRESULT ReadOwn(codec::Packet& packet) {
        for (;;) {
            const HRESULT hr = m_own->Read(packet);
            if (hr != S_OK || packet.stream == m_stream) return hr;
        }
    }
    const std::shared_ptr<SharedReads::File> m_file;
    const size_t m_side;
    const REFERENCE_TIME m_duration;
    const bool m_protected;
    const bool m_fromSamples;
    std::string m_error;
    source::ReadTally m_tally;
    std::unique_ptr<source::MediaSource> m_own;  // once it reads on its own
    const int m_stream;  // its index in m_streams
};

}  // namespace

void SharedReads::Expect(const GUID& major, const std::vector<std::string>& paths) {
    base::MutexLock lock(m_lock);
    std::map<std::string, size_t> seen;
    // Counts repeats so that each gets its own key: paths a, b, a become (a,0), (b,0), (a,1).
    // Sound adds 1 and pictures 2, so a key both groups read holds 3.
    for (const std::string& path : paths) m_expected[{path, seen[path]++}] |= 1u << SideOf(major);
}

std::shared_ptr<SharedReads::File> SharedReads::Share(const Key& key) {
    base::MutexLock lock(m_lock);
    auto expected = m_expected.find(key);
    if (expected == m_expected.end() || expected->second != (1u << kSides) - 1) return nullptr;
    auto it = m_open.find(key);
    if (it == m_open.end()) {
        auto file = std::make_shared<File>(key.first, m_keptBytes);
        // The map's reference keeps the file, with what is queued in it, until the second group
        // comes, even if the first has finished.
        m_open.emplace(key, file);
        return file;
    }
    std::shared_ptr<File> file = std::move(it->second);
    m_open.erase(it);  // both groups have it now
    m_expected.erase(expected);
    return file;
}

HRESULT SharedReads::Open(const std::string& path, size_t occurrence, const GUID& major,
                          std::unique_ptr<source::MediaSource>& out, std::string& error) {
    const Key key{path, occurrence};
    const size_t me = SideOf(major);
    std::shared_ptr<File> file = Share(key);
    if (!file) return source::OpenMediaSource(path, out, &error);  // only this group reads it
    base::MutexLock lock(file->lock);
    const HRESULT hr = file->OpenOnce(error);
    if (FAILED(hr)) return hr;
    for (size_t side = 0; side < kSides; ++side) {
        File::Side& s = file->sides[side];
        // The first group to come sets up both sides, so samples for the one still to open are
        // kept from the first read; the second finds them set.
        if (s.bExpected) continue;
        s.bExpected = true;
        s.stream = FirstStream(*file->source, side == 1 ? MEDIATYPE_Video : MEDIATYPE_Audio);
    }
    out = std::make_unique<SharedSource>(file, me, file->sides[me].stream, *file->source);
    return S_OK;
}

}  // namespace rk::des
