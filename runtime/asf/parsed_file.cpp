#include "runtime/asf/parsed_file.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "runtime/asf/byte_io.h"
#include "runtime/base/fault_injection.h"
#include "runtime/base/io/file_io.h"
#include "runtime/asf/guids.h"
#include "runtime/asf/header_parser.h"
#include "runtime/asf/packet_parser.h"
#include "runtime/asf/picture_lengths.h"

namespace rk::asf {
namespace {

constexpr std::uint64_t kMaxHeaderSize = 256ull << 20;
constexpr std::size_t kDataObjectHeaderSize = 50;
constexpr int kMaxTrailingObjects = 64;
constexpr std::size_t kReadWindow = 1 << 20;  // index objects are read this much at a time
constexpr std::uint64_t kEstimatePackets = 16;
// How far back from the end to look for packets that still parse.
constexpr std::uint64_t kMaxEstimatePackets = 1024;
// A play duration this far beyond what the packets hold is not believed.
constexpr std::uint64_t kLengthSlack100ns = 20'000'000;

std::atomic<std::uint64_t> g_headerParses{0};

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

class Parser {
public:
    Parser(io::InputFile& file, ParsedFile& parsed, std::string& error)
        : m_file(file), m_parsed(parsed), m_header(parsed.header), m_error(error) {}

    HRESULT ReadHeader();
    HRESULT ReadDataObjectHeader();
    void ReadTrailingObjects();
    void EstimateDuration();

private:
    ReadPiece ReadWindows(std::uint64_t end);
    HRESULT Fail(HRESULT hr, const std::string& what) {
        m_error = what;
        return hr;
    }

    io::InputFile& m_file;
    ParsedFile& m_parsed;
    FileHeader& m_header;
    std::string& m_error;
};

HRESULT Parser::ReadHeader() {
    std::uint8_t head[30];
    std::size_t got = 0;
    std::string err;
    HRESULT hr = m_file.ReadAt(0, head, sizeof head, got, err);
    if (FAILED(hr)) return Fail(hr, err);
    if (got == 0) return Fail(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "the file is empty");
    Cursor c(head, got);
    GUID id{};
    std::uint64_t size = 0;
    if (!c.Guid(id) || id != kHeaderObject)
        return Fail(HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "not an ASF file: no Header Object at offset 0");
    if (!c.U64(size) || got < sizeof head)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "truncated: the file ends inside the Header Object at offset " + std::to_string(got));
    if (size > m_file.Size())
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "truncated or damaged: the Header Object at offset 0 has size " +
                                                                 std::to_string(size) + " but the file has only " +
                                                                 std::to_string(m_file.Size()) + " bytes");
    if (size < sizeof head || size > kMaxHeaderSize)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "Header Object at offset 0: size " + std::to_string(size) + " is invalid");
    // Object by object: a header's padding may be most of its size.
    std::vector<std::uint8_t> bytes;
    auto read = [this, &bytes](std::uint64_t offset, std::size_t cb, Cursor& piece, std::string& error) {
        bytes.resize(cb);
        std::size_t cbGot = 0;
        const HRESULT hrRead = m_file.ReadAt(offset, bytes.data(), cb, cbGot, error);
        if (FAILED(hrRead)) return hrRead;
        if (cbGot < cb) {
            error = "truncated: the file ends inside the Header Object at offset " + std::to_string(offset + cbGot);
            return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        }
        piece = Cursor(bytes.data(), cb, offset);
        return S_OK;
    };
    hr = ParseHeaderObjectPieces(size, read, m_header, err);
    if (FAILED(hr)) return Fail(hr, err);
    m_header.headerSize = size;
    return S_OK;
}

HRESULT Parser::ReadDataObjectHeader() {
    std::uint8_t head[kDataObjectHeaderSize];
    std::size_t got = 0;
    std::string err;
    const std::uint64_t at = m_header.headerSize;
    HRESULT hr = m_file.ReadAt(at, head, sizeof head, got, err);
    if (FAILED(hr)) return Fail(hr, err);
    Cursor c(head, got, at);
    GUID id{}, fileId{};
    std::uint64_t size = 0, packets = 0;
    std::uint16_t reserved = 0;
    if (!c.Guid(id) || !c.U64(size) || !c.Guid(fileId) || !c.U64(packets) || !c.U16(reserved))
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "truncated: the file ends before the Data Object header at offset " + std::to_string(at));
    if (id != kDataObject)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "no Data Object at offset " + std::to_string(at) + " after the Header Object");
    m_header.dataObjectOffset = at;
    m_header.dataObjectSize = size;
    if (packets && !m_header.dataPacketsCount) m_header.dataPacketsCount = packets;
    m_parsed.packetSize = m_header.maxPacketSize;
    m_parsed.dataStart = at + kDataObjectHeaderSize;
    // Broadcast files (and files written to a pipe) leave the size at 0 or
    // at the bare header, cut files claim more than is there: then read the
    // packets to the end of the file.
    m_parsed.bSizeTrusted = !m_header.bBroadcast && size > kDataObjectHeaderSize && size <= m_file.Size() - at;
    m_parsed.dataEnd = m_parsed.bSizeTrusted ? at + size : m_file.Size();
    return S_OK;
}

// Reads for a parser of the object that ends at `end`: a window of the
// file at a time, so that many small reads cost few system calls.
ReadPiece Parser::ReadWindows(std::uint64_t end) {
    auto window = std::make_shared<std::vector<std::uint8_t>>();
    auto windowAt = std::make_shared<std::uint64_t>(0);
    return [this, end, window, windowAt](std::uint64_t offset, std::size_t cb, Cursor& piece, std::string& error) {
        if (offset < *windowAt || offset - *windowAt > window->size() || cb > window->size() - (offset - *windowAt)) {
            const std::size_t want = offset < end ? std::max<std::size_t>(cb, static_cast<std::size_t>(std::min<std::uint64_t>(kReadWindow, end - offset))) : cb;
            window->resize(want);
            std::size_t got = 0;
            const HRESULT hr = m_file.ReadAt(offset, window->data(), want, got, error);
            if (FAILED(hr)) return hr;
            window->resize(got);
            *windowAt = offset;
            if (got < cb) {
                error = "truncated: the file ends at offset " + std::to_string(offset + got);
                return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
            }
        }
        piece = Cursor(window->data() + (offset - *windowAt), cb, offset);
        return S_OK;
    };
}

// Index objects after the Data Object, where its size says where it ends.
// A damaged index is dropped: the packets can be read without it.
void Parser::ReadTrailingObjects() {
    if (!m_parsed.bSizeTrusted) return;
    const std::uint64_t declaredEnd = m_header.dataObjectOffset + m_header.dataObjectSize;
    std::uint64_t pos = declaredEnd;
    std::string err;
    for (int n = 0; n < kMaxTrailingObjects && m_file.Size() - pos >= 24; ++n) {
        std::uint8_t head[24];
        std::size_t got = 0;
        if (m_file.ReadAt(pos, head, sizeof head, got, err) != S_OK) return;
        Cursor c(head, got, pos);
        GUID id{};
        std::uint64_t size = 0;
        if (!c.Guid(id) || !c.U64(size) || size < 24 || size > m_file.Size() - pos) return;
        if (id == kSimpleIndexObject || id == kIndexObject) {
            FileHeader parsed;
            if (SUCCEEDED(ParseTrailingObjectPieces(pos, size, ReadWindows(pos + size), parsed, err))) {
                for (SimpleIndex& s : parsed.simpleIndexes) m_header.simpleIndexes.push_back(std::move(s));
                for (Index& i : parsed.indexes) m_header.indexes.push_back(std::move(i));
            }
        }
        pos += size;
    }
}

// The length the packets really hold: the latest end of an object in the
// last packets that parse (objects are interleaved by time, so the latest
// ones end there), each object lasting the step to its stream's previous
// one; a video stream's last picture lasts its frame time where the header
// gives one, so that a clip of one picture is not empty. Packets have a
// fixed size, so the last ones are found by offset.
// The header's play duration is believed unless it is missing, the file
// is shorter than its Data Object says, or it lies far beyond that end.
void Parser::EstimateDuration() {
    const std::uint32_t packetSize = m_parsed.packetSize;
    const std::int64_t preroll = static_cast<std::int64_t>(m_header.prerollMs) * 10000;
    const std::uint64_t packets = (m_parsed.dataEnd - m_parsed.dataStart) / packetSize;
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
        if (m_file.ReadAt(m_parsed.dataStart + (packets - 1 - i) * packetSize, bytes.data(), bytes.size(), got, err) != S_OK) break;
        PacketInfo info;
        if (FAILED(ParsePacket(bytes.data(), bytes.size(), 0, info, err)) || info.payloads.empty()) continue;
        ++parsed;
        for (const Payload& p : info.payloads) {
            const std::int64_t t = static_cast<std::int64_t>(p.presentationTimeMs) * 10000 - preroll;
            const StreamProps* stream = m_header.FindStream(p.streamNumber);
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
            step = LastPictureLength(stream, pictures->second, m_header.FindStream(stream)->avgTimePerFrame);
        end = std::max(end, l.last + step);
    }
    m_header.estimatedDuration = static_cast<std::uint64_t>(end);
    const std::uint64_t claimed = m_header.playDuration > static_cast<std::uint64_t>(preroll)
                                      ? m_header.playDuration - static_cast<std::uint64_t>(preroll)
                                      : 0;
    const bool bCut = !m_header.bBroadcast && !m_parsed.bSizeTrusted && m_header.dataObjectSize > kDataObjectHeaderSize;
    if (end > 0 && claimed > 0 && (bCut || claimed > m_header.estimatedDuration + kLengthSlack100ns))
        m_header.bLengthFromPackets = true;
}

}  // namespace

HRESULT ParseFile(io::InputFile& file, ParsedFile& parsed, std::string& error) {
    g_headerParses.fetch_add(1, std::memory_order_relaxed);
    base::FaultPoint(base::FaultSite::FileParse);
    parsed = ParsedFile{};
    Parser parser(file, parsed, error);
    HRESULT hr = parser.ReadHeader();
    if (SUCCEEDED(hr)) hr = parser.ReadDataObjectHeader();
    if (FAILED(hr)) return hr;
    parser.ReadTrailingObjects();
    parser.EstimateDuration();
    return S_OK;
}

std::uint64_t HeaderParses() { return g_headerParses.load(std::memory_order_relaxed); }

}  // namespace rk::asf
