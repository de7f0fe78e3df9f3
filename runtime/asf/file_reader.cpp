#include "runtime/asf/file_reader.h"

#include <algorithm>
#include <deque>
#include <new>

#include "runtime/asf/byte_io.h"
#include "runtime/base/io/file_io.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/packet_parser.h"
#include "runtime/asf/picture_lengths.h"
#include "runtime/asf/reassembler.h"
#include "runtime/base/log.h"
#include "platform/win32.h"
#include "runtime/win32/user_warning.h"

namespace rk::asf {
namespace {

constexpr std::size_t kReadAhead = 256 << 10;
constexpr std::int64_t kSeekMarginMs = 500;
// Damage notes per file; after that only the total at the end.
constexpr int kMaxDamageNotes = 16;

// What a reader without a file shows: an empty header.
const std::shared_ptr<const ParsedFile>& Unparsed() {
    static const std::shared_ptr<const ParsedFile> none = std::make_shared<const ParsedFile>();
    return none;
}

bool IsTopLevelGuid(const std::uint8_t* p) {
    Cursor c(p, 16);
    GUID id{};
    return c.Guid(id) && (id == kSimpleIndexObject || id == kIndexObject || id == kHeaderObject);
}

}  // namespace

struct Reader::Impl {
    io::InputFile file;
    std::string path;
    std::shared_ptr<const ParsedFile> parsed = Unparsed();
    std::string lastError;
    bool bOpen = false;

    std::uint64_t dataStart = 0;  // first packet
    std::uint64_t dataEnd = 0;    // end of the packets
    bool bSizeTrusted = false;    // dataEnd comes from the Data Object's size
    std::uint32_t packetSize = 0;
    std::uint64_t nextPacket = 0;
    bool bEnd = false;

    std::vector<std::uint8_t> buffer;  // read-ahead of whole packets
    std::uint64_t bufferOffset = 0;
    std::size_t bufferLength = 0;

    PacketInfo packet;
    Reassembler reassembler;
    std::deque<MediaObject> ready;

    // The run of damaged packets being skipped, for the debugger output.
    struct DamageRun {
        std::uint64_t first = 0, last = 0;
        std::string why;
        bool bOpen = false;
    } damage;
    std::uint64_t damagedPackets = 0;
    std::vector<std::uint16_t> cutShort;  // streams whose last object the data's end cut
    std::uint64_t notedUpTo = 0;  // packets before this were reported (a re-read says nothing new)
    int damageNotes = 0;

    HRESULT Fail(HRESULT hr, const std::string& what) {
        lastError = what;
        return hr;
    }
    const FileHeader& Header() const { return parsed->header; }
    HRESULT Start(std::shared_ptr<const ParsedFile> earlier);
    HRESULT NextPacket();
    void NoteDamage(std::uint64_t index, const std::string& why);
    void FlushDamageNote(bool bAtEnd);
    void WarnOfDamage() const;
    void Restart(std::uint64_t packetIndex);
    HRESULT PacketForTime(std::int64_t time100ns, std::uint64_t& packet);
    HRESULT EndOfData();
};

// The Simple Index entry for the time, else a binary search on the packets'
// send times, which never decrease: the last packet sent a little before
// the time (objects presented at the time may be sent that much earlier).
HRESULT Reader::Impl::PacketForTime(std::int64_t time100ns, std::uint64_t& packet) {
    packet = 0;
    const FileHeader& header = Header();
    if (!header.simpleIndexes.empty()) {
        const SimpleIndex& idx = header.simpleIndexes.front();
        // Index times include the preroll.
        const std::uint64_t t = static_cast<std::uint64_t>(time100ns) + header.prerollMs * 10000;
        if (idx.interval100ns && !idx.entries.empty()) {
            const std::uint64_t i = std::min<std::uint64_t>(t / idx.interval100ns, idx.entries.size() - 1);
            packet = idx.entries[static_cast<std::size_t>(i)].packetNumber;
            return S_OK;
        }
    }
    const std::int64_t wantMs = time100ns / 10000 - kSeekMarginMs;
    std::uint64_t lo = 0, hi = (dataEnd - dataStart) / packetSize;  // answer in [lo, hi)
    std::vector<std::uint8_t> bytes(packetSize);
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        std::size_t got = 0;
        std::string err;
        HRESULT hr = file.ReadAt(dataStart + mid * packetSize, bytes.data(), bytes.size(), got, err);
        if (FAILED(hr)) return Fail(hr, err);
        PacketInfo info;
        if (got < packetSize || FAILED(ParsePacket(bytes.data(), bytes.size(), 0, info, err))) {
            hi = mid;  // unreadable: search before it
            continue;
        }
        if (static_cast<std::int64_t>(info.sendTimeMs) <= wantMs)
            lo = mid;
        else
            hi = mid;
    }
    packet = lo;
    return S_OK;
}

void Reader::Impl::Restart(std::uint64_t packetIndex) {
    FlushDamageNote(false);
    nextPacket = packetIndex;
    bEnd = false;
    ready.clear();
    bufferLength = 0;
    reassembler.DropPartial();
}

// Says in the debugger output which packets were skipped and why: one
// line per run of damaged packets, a bounded number of lines per file.
void Reader::Impl::NoteDamage(std::uint64_t index, const std::string& why) {
    if (index < notedUpTo) return;
    notedUpTo = index + 1;
    ++damagedPackets;
    if (damage.bOpen && damage.last + 1 == index) {
        damage.last = index;
        return;
    }
    FlushDamageNote(false);
    damage = DamageRun{index, index, why, true};
}

void Reader::Impl::FlushDamageNote(bool bAtEnd) {
    if (damage.bOpen && damageNotes < kMaxDamageNotes) {
        ++damageNotes;
        const std::string which = damage.first == damage.last
                                      ? "packet " + std::to_string(damage.first)
                                      : "packets " + std::to_string(damage.first) + " to " + std::to_string(damage.last);
        base::Log({"ASF reader", base::Quoted(path)}, "skipped damaged " + which + ": " + damage.why);
    }
    damage.bOpen = false;
    if (bAtEnd && damageNotes >= kMaxDamageNotes) {
        base::Log({"ASF reader", base::Quoted(path)},
                  std::to_string(damagedPackets) + " damaged packets skipped in all");
        damageNotes = 0;
    }
}

// Whoever runs the tool hears of a file that lost much of itself to damage
// (the debugger output has the details): more than a tenth of its packets,
// or all of them, when it gave nothing at all. Said once per file and run,
// however many readers read it to its end.
void Reader::Impl::WarnOfDamage() const {
    const std::uint64_t packets = std::max(notedUpTo, nextPacket);
    if (packets == 0 || damagedPackets * 10 <= packets) return;
    if (damagedPackets < packets) {
        win32::WarnUserOnce(path + ": " + std::to_string(damagedPackets) + " of its " + std::to_string(packets) +
                            " packets are damaged and were skipped");
        return;
    }
    win32::WarnUserOnce(path + ": all " + std::to_string(packets) +
                        " of its packets are damaged; it contributes nothing");
}

// S_FALSE, once the file is seen to be still what was opened: a change
// that the reads have not noticed yet fails here rather than pass.
HRESULT Reader::Impl::EndOfData() {
    std::string err;
    const HRESULT hr = file.CheckStamp(err);
    return FAILED(hr) ? Fail(hr, err) : S_FALSE;
}

// Parses the next packet that parses into `packet`; S_FALSE at the end of
// the packets. A damaged packet is skipped: packets have a fixed size, so
// the next one starts at the next boundary whatever the damage. Objects
// that lose a fragment with it are dropped by the reassembler, and every
// stream's next object is flagged as following a gap.
HRESULT Reader::Impl::NextPacket() {
    for (;;) {
        const std::uint64_t offset = dataStart + nextPacket * packetSize;
        if (offset >= dataEnd || dataEnd - offset < packetSize) return EndOfData();  // a cut last packet ends the data
        if (offset < bufferOffset || offset + packetSize > bufferOffset + bufferLength) {
            const std::uint64_t want =
                std::min<std::uint64_t>(dataEnd - offset, std::max<std::size_t>(kReadAhead / packetSize, 1) * packetSize);
            buffer.resize(static_cast<std::size_t>(want));
            std::size_t got = 0;
            std::string err;
            HRESULT hr = file.ReadAt(offset, buffer.data(), buffer.size(), got, err);
            if (FAILED(hr)) return Fail(hr, err);
            bufferOffset = offset;
            bufferLength = got - got % packetSize;
            if (bufferLength == 0) return EndOfData();
        }
        const std::uint8_t* p = buffer.data() + (offset - bufferOffset);
        // Without a trustworthy size, an index object marks the end of the packets.
        if (!bSizeTrusted && IsTopLevelGuid(p)) return EndOfData();
        std::string err;
        HRESULT hr = ParsePacket(p, packetSize, offset, packet, err);
        ++nextPacket;
        if (SUCCEEDED(hr)) return S_OK;
        NoteDamage(nextPacket - 1, err);
        reassembler.NoteLoss();
    }
}

Reader::Reader() : m_pImpl(std::make_unique<Impl>()) {}
Reader::~Reader() { Close(); }

HRESULT Reader::Open(const std::string& path) {
    HRESULT hr = OpenFile(path);
    return FAILED(hr) ? hr : Start();
}

HRESULT Reader::OpenFile(const std::string& path) {
    Close();
    Impl& m = *m_pImpl;
    m.path = path;
    std::string err;
    HRESULT hr = m.file.Open(path, err);
    if (FAILED(hr)) m.lastError = err;
    return hr;
}

HRESULT Reader::OpenMemory(const std::uint8_t* p, std::size_t cb, const std::string& name) {
    Close();
    Impl& m = *m_pImpl;
    m.path = name;
    m.file.OpenMemory(p, cb);
    return m.Start(nullptr);
}

HRESULT Reader::Start(std::shared_ptr<const ParsedFile> earlier) {
    Impl& m = *m_pImpl;
    if (m.bOpen || !m.file.IsOpen()) {
        m.lastError = m.bOpen ? "the file is read already" : "no file is open";
        return E_UNEXPECTED;
    }
    return m.Start(std::move(earlier));
}

// The file's structure, parsed now unless an earlier parse of it is given,
// once the file is open; then reading starts at the first packet.
HRESULT Reader::Impl::Start(std::shared_ptr<const ParsedFile> earlier) {
    if (!earlier) {
        auto fresh = std::make_shared<ParsedFile>();
        std::string err;
        HRESULT hr = S_OK;
        try {
            hr = ParseFile(file, *fresh, err);
        } catch (const std::bad_alloc&) {
            // What the file declares is checked against its bytes, yet
            // those bytes may still be more than the process may have.
            hr = E_OUTOFMEMORY;
            err = "out of memory for the file's header and indexes";
        }
        if (FAILED(hr)) {
            file.Close();
            return Fail(hr, err);
        }
        earlier = std::move(fresh);
    }
    parsed = std::move(earlier);
    dataStart = parsed->dataStart;
    dataEnd = parsed->dataEnd;
    bSizeTrusted = parsed->bSizeTrusted;
    packetSize = parsed->packetSize;
    reassembler.Reset(Header());
    Restart(0);
    bOpen = true;
    lastError.clear();
    return S_OK;
}

void Reader::Close() {
    Impl& m = *m_pImpl;
    m.FlushDamageNote(true);
    m.damagedPackets = 0;
    m.cutShort.clear();
    m.notedUpTo = 0;
    m.damageNotes = 0;
    m.file.Close();
    m.parsed = Unparsed();
    m.bOpen = false;
    m.ready.clear();
    m.buffer.clear();
    m.bufferLength = 0;
}

bool Reader::IsOpen() const { return m_pImpl->bOpen; }
const FileHeader& Reader::Header() const { return m_pImpl->Header(); }
const std::shared_ptr<const ParsedFile>& Reader::Parsed() const { return m_pImpl->parsed; }
const io::FileStamp& Reader::Stamp() const { return m_pImpl->file.Stamp(); }
bool Reader::StillAsOpened() { return m_pImpl->file.StillAsOpened(); }

HRESULT Reader::ReadObject(MediaObject& object) {
    Impl& m = *m_pImpl;
    if (!m.bOpen) {
        m.lastError = "no file is open";
        return E_UNEXPECTED;
    }
    while (m.ready.empty()) {
        if (m.bEnd) return S_FALSE;
        HRESULT hr = m.NextPacket();
        // A read error ends the data too: the next call says S_FALSE, so no
        // caller can loop on the same failure.
        if (hr != S_OK) {
            m.bEnd = true;
            if (hr == S_FALSE) m.cutShort = m.reassembler.Unfinished();
            m.FlushDamageNote(true);
            m.WarnOfDamage();
            // A join holds thousands of finished readers: their read-ahead goes.
            m.buffer = std::vector<std::uint8_t>();
            m.bufferLength = 0;
            return hr;
        }
        m.reassembler.Add(m.packet, m.ready);
    }
    object = std::move(m.ready.front());
    m.ready.pop_front();
    return S_OK;
}

HRESULT Reader::Rewind() {
    if (!m_pImpl->bOpen) return E_UNEXPECTED;
    m_pImpl->Restart(0);
    return S_OK;
}

HRESULT Reader::SeekTime(std::int64_t time100ns) {
    Impl& m = *m_pImpl;
    if (!m.bOpen) return E_UNEXPECTED;
    std::uint64_t packet = 0;
    if (time100ns > 0) {
        HRESULT hr = m.PacketForTime(time100ns, packet);
        if (FAILED(hr)) return hr;
    }
    m.Restart(packet);
    return S_OK;
}

const std::string& Reader::LastError() const { return m_pImpl->lastError; }

Reader::Tally Reader::ReadTally() const {
    const Impl& m = *m_pImpl;
    return Tally{std::max(m.notedUpTo, m.nextPacket), m.damagedPackets, m.cutShort};
}

}  // namespace rk::asf
