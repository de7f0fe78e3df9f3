#include "runtime/asf/reader.h"

#include <algorithm>
#include <deque>
#include <map>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/file_io.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/header_parser.h"
#include "runtime/asf/packet_parser.h"
#include "runtime/asf/picture_lengths.h"
#include "runtime/asf/reassembler.h"
#include "runtime/base/log.h"
#include "platform/win32.h"
#include "runtime/win32/user_warning.h"

namespace rk::asf {
namespace {

constexpr std::uint64_t kMaxHeaderSize = 256ull << 20;
constexpr std::uint64_t kMaxIndexObjectSize = 64ull << 20;
constexpr std::size_t kDataObjectHeaderSize = 50;
constexpr std::size_t kReadAhead = 256 << 10;
constexpr int kMaxTrailingObjects = 64;
constexpr std::int64_t kSeekMarginMs = 500;
constexpr std::uint64_t kEstimatePackets = 16;
// How far back from the end to look for packets that still parse.
constexpr std::uint64_t kMaxEstimatePackets = 1024;
// A play duration this far beyond what the packets hold is not believed.
constexpr std::uint64_t kLengthSlack100ns = 20'000'000;
// Damage notes per file; after that only the total at the end.
constexpr int kMaxDamageNotes = 16;

bool IsTopLevelGuid(const std::uint8_t* p) {
    Cursor c(p, 16);
    GUID id{};
    return c.Guid(id) && (id == kSimpleIndexObject || id == kIndexObject || id == kHeaderObject);
}

// How long a stream's last picture lasts, from the times of its latest
// pictures: as the reader gives a picture that states no length (the
// stream's frame time, else its pictures' average spacing); 0 when nothing
// tells, as for a lone picture without a frame time.
std::int64_t LastPictureLength(std::uint16_t stream, std::vector<std::int64_t> times, std::uint64_t frameTime) {
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    PictureLengths lengths;
    QWORD length = 0;
    for (std::int64_t t : times) length = lengths.DurationOf(stream, t > 0 ? static_cast<QWORD>(t) : 0, frameTime);
    return static_cast<std::int64_t>(length);
}

}  // namespace

struct Reader::Impl {
    InputFile file;
    std::string path;
    FileHeader header;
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
    HRESULT Start();
    HRESULT ReadHeader();
    HRESULT ReadDataObjectHeader();
    void ReadTrailingObjects();
    void EstimateDuration();
    HRESULT NextPacket();
    void NoteDamage(std::uint64_t index, const std::string& why);
    void FlushDamageNote(bool bAtEnd);
    void WarnOfDamage() const;
    void Restart(std::uint64_t packetIndex);
    HRESULT PacketForTime(std::int64_t time100ns, std::uint64_t& packet);
};

HRESULT Reader::Impl::ReadHeader() {
    std::uint8_t head[30];
    std::size_t got = 0;
    std::string err;
    HRESULT hr = file.ReadAt(0, head, sizeof head, got, err);
    if (FAILED(hr)) return Fail(hr, err);
    if (got == 0) return Fail(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "the file is empty");
    Cursor c(head, got);
    GUID id{};
    std::uint64_t size = 0;
    if (!c.Guid(id) || id != kHeaderObject)
        return Fail(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "not an ASF file: no Header Object at offset 0");
    if (!c.U64(size) || got < sizeof head)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "truncated: the file ends inside the Header Object at offset " + std::to_string(got));
    if (size > file.Size())
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "truncated or damaged: the Header Object at offset 0 has size " +
                                                                 std::to_string(size) + " but the file has only " +
                                                                 std::to_string(file.Size()) + " bytes");
    if (size < sizeof head || size > kMaxHeaderSize)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "Header Object at offset 0: size " + std::to_string(size) + " is invalid");
    // Object by object: a header's padding may be most of its size.
    std::vector<std::uint8_t> bytes;
    auto read = [this, &bytes](std::uint64_t offset, std::size_t cb, Cursor& piece, std::string& error) {
        bytes.resize(cb);
        std::size_t cbGot = 0;
        const HRESULT hrRead = file.ReadAt(offset, bytes.data(), cb, cbGot, error);
        if (FAILED(hrRead)) return hrRead;
        if (cbGot < cb) {
            error = "truncated: the file ends inside the Header Object at offset " + std::to_string(offset + cbGot);
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        piece = Cursor(bytes.data(), cb, offset);
        return S_OK;
    };
    hr = ParseHeaderObjectPieces(size, read, header, err);
    if (FAILED(hr)) return Fail(hr, err);
    header.headerSize = size;
    return S_OK;
}

HRESULT Reader::Impl::ReadDataObjectHeader() {
    std::uint8_t head[kDataObjectHeaderSize];
    std::size_t got = 0;
    std::string err;
    const std::uint64_t at = header.headerSize;
    HRESULT hr = file.ReadAt(at, head, sizeof head, got, err);
    if (FAILED(hr)) return Fail(hr, err);
    Cursor c(head, got, at);
    GUID id{}, fileId{};
    std::uint64_t size = 0, packets = 0;
    std::uint16_t reserved = 0;
    if (!c.Guid(id) || !c.U64(size) || !c.Guid(fileId) || !c.U64(packets) || !c.U16(reserved))
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "truncated: the file ends before the Data Object header at offset " + std::to_string(at));
    if (id != kDataObject)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "no Data Object at offset " + std::to_string(at) + " after the Header Object");
    header.dataObjectOffset = at;
    header.dataObjectSize = size;
    if (packets && !header.dataPacketsCount) header.dataPacketsCount = packets;
    packetSize = header.maxPacketSize;
    dataStart = at + kDataObjectHeaderSize;
    // Broadcast files (and files written to a pipe) leave the size at 0 or
    // at the bare header, cut files claim more than is there: then read the
    // packets to the end of the file.
    bSizeTrusted = !header.bBroadcast && size > kDataObjectHeaderSize && size <= file.Size() - at;
    dataEnd = bSizeTrusted ? at + size : file.Size();
    return S_OK;
}

// Index objects after the Data Object, where its size says where it ends.
// A damaged index is dropped: the packets can be read without it.
void Reader::Impl::ReadTrailingObjects() {
    if (!bSizeTrusted) return;
    const std::uint64_t declaredEnd = header.dataObjectOffset + header.dataObjectSize;
    std::uint64_t pos = declaredEnd;
    std::string err;
    for (int n = 0; n < kMaxTrailingObjects && file.Size() - pos >= 24; ++n) {
        std::uint8_t head[24];
        std::size_t got = 0;
        if (file.ReadAt(pos, head, sizeof head, got, err) != S_OK) return;
        Cursor c(head, got, pos);
        GUID id{};
        std::uint64_t size = 0;
        if (!c.Guid(id) || !c.U64(size) || size < 24 || size > file.Size() - pos) return;
        if ((id == kSimpleIndexObject || id == kIndexObject) && size <= kMaxIndexObjectSize) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            if (file.ReadAt(pos, bytes.data(), bytes.size(), got, err) != S_OK) return;
            FileHeader parsed;
            if (SUCCEEDED(ParseTrailingObject(Cursor(bytes.data(), bytes.size(), pos), parsed, err))) {
                for (SimpleIndex& s : parsed.simpleIndexes) header.simpleIndexes.push_back(std::move(s));
                for (Index& i : parsed.indexes) header.indexes.push_back(std::move(i));
            }
        }
        pos += size;
    }
}

// The Simple Index entry for the time, else a binary search on the packets'
// send times, which never decrease: the last packet sent a little before
// the time (objects presented at the time may be sent that much earlier).
HRESULT Reader::Impl::PacketForTime(std::int64_t time100ns, std::uint64_t& packet) {
    packet = 0;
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

// The length the packets really hold: the latest end of an object in the
// last packets that parse (objects are interleaved by time, so the latest
// ones end there), each object lasting the step to its stream's previous
// one; a video stream's last picture lasts its frame time where the header
// gives one, so that a clip of one picture is not empty. Packets have a
// fixed size, so the last ones are found by offset.
// The header's play duration is believed unless it is missing, the file
// is shorter than its Data Object says, or it lies far beyond that end.
void Reader::Impl::EstimateDuration() {
    const std::int64_t preroll = static_cast<std::int64_t>(header.prerollMs) * 10000;
    const std::uint64_t packets = (dataEnd - dataStart) / packetSize;
    std::vector<std::uint8_t> bytes(packetSize);
    struct Latest {
        std::int64_t last = INT64_MIN, before = INT64_MIN;
    };
    std::map<std::uint8_t, Latest> latest;
    std::map<std::uint8_t, std::vector<std::int64_t>> pictureTimes;  // video streams' latest objects
    std::uint64_t parsed = 0;
    for (std::uint64_t i = 0; i < std::min(packets, kMaxEstimatePackets) && parsed < kEstimatePackets; ++i) {
        std::size_t got = 0;
        std::string err;
        if (file.ReadAt(dataStart + (packets - 1 - i) * packetSize, bytes.data(), bytes.size(), got, err) != S_OK) break;
        PacketInfo info;
        if (FAILED(ParsePacket(bytes.data(), bytes.size(), 0, info, err)) || info.payloads.empty()) continue;
        ++parsed;
        for (const Payload& p : info.payloads) {
            const std::int64_t t = static_cast<std::int64_t>(p.presentationTimeMs) * 10000 - preroll;
            const StreamProps* stream = header.FindStream(p.streamNumber);
            if (stream && stream->Kind() == StreamKind::Video) pictureTimes[p.streamNumber].push_back(t);
            Latest& l = latest[p.streamNumber];
            if (t > l.last) {
                l.before = l.last;
                l.last = t;
            } else if (t < l.last && t > l.before) {
                l.before = t;
            }
        }
    }
    std::int64_t end = 0;
    for (const auto& [stream, l] : latest) {
        std::int64_t step = l.before == INT64_MIN ? 0 : l.last - l.before;
        if (const auto pictures = pictureTimes.find(stream); pictures != pictureTimes.end())
            step = LastPictureLength(stream, pictures->second, header.FindStream(stream)->avgTimePerFrame);
        end = std::max(end, l.last + step);
    }
    header.estimatedDuration = static_cast<std::uint64_t>(end);
    const std::uint64_t claimed = header.playDuration > static_cast<std::uint64_t>(preroll)
                                      ? header.playDuration - static_cast<std::uint64_t>(preroll)
                                      : 0;
    const bool bCut = !header.bBroadcast && !bSizeTrusted && header.dataObjectSize > kDataObjectHeaderSize;
    if (end > 0 && claimed > 0 && (bCut || claimed > header.estimatedDuration + kLengthSlack100ns))
        header.bLengthFromPackets = true;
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

// Parses the next packet that parses into `packet`; S_FALSE at the end of
// the packets. A damaged packet is skipped: packets have a fixed size, so
// the next one starts at the next boundary whatever the damage. Objects
// that lose a fragment with it are dropped by the reassembler, and every
// stream's next object is flagged as following a gap.
HRESULT Reader::Impl::NextPacket() {
    for (;;) {
        const std::uint64_t offset = dataStart + nextPacket * packetSize;
        if (offset >= dataEnd || dataEnd - offset < packetSize) return S_FALSE;  // a cut last packet ends the data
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
            if (bufferLength == 0) return S_FALSE;
        }
        const std::uint8_t* p = buffer.data() + (offset - bufferOffset);
        // Without a trustworthy size, an index object marks the end of the packets.
        if (!bSizeTrusted && IsTopLevelGuid(p)) return S_FALSE;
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
    Close();
    Impl& m = *m_pImpl;
    m.path = path;
    std::string err;
    HRESULT hr = m.file.Open(path, err);
    if (FAILED(hr)) {
        m.lastError = err;
        return hr;
    }
    return m.Start();
}

HRESULT Reader::OpenMemory(const std::uint8_t* p, std::size_t cb, const std::string& name) {
    Close();
    Impl& m = *m_pImpl;
    m.path = name;
    m.file.OpenMemory(p, cb);
    return m.Start();
}

// The header, the Data Object's header and what follows the data, once the
// file is open.
HRESULT Reader::Impl::Start() {
    HRESULT hr = ReadHeader();
    if (SUCCEEDED(hr)) hr = ReadDataObjectHeader();
    if (FAILED(hr)) {
        file.Close();
        return hr;
    }
    ReadTrailingObjects();
    EstimateDuration();
    reassembler.Reset(header);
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
    m.header = FileHeader{};
    m.bOpen = false;
    m.ready.clear();
    m.buffer.clear();
    m.bufferLength = 0;
}

bool Reader::IsOpen() const { return m_pImpl->bOpen; }
const FileHeader& Reader::Header() const { return m_pImpl->header; }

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
