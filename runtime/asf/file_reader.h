// Reads an ASF file: the header on Open, then the media objects in file order,
// reassembled across packets, with bounded memory.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/asf/asf_file.h"
#include "runtime/asf/parsed_file.h"

namespace rk::io {
struct FileStamp;
}  // namespace rk::io

namespace rk::asf {


class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Reads and checks the header (and the index objects after the Data
    // Object, where present). On failure LastError() says what and where.
    HRESULT Open(const std::string& path);
    // The same over a file's bytes in memory, which must outlive the reader's
    // use of them; name stands for the file in messages.
    HRESULT OpenMemory(const std::uint8_t* p, std::size_t cb, const std::string& name);
    // Open in two steps, for callers that keep what a file's parse gave:
    // OpenFile opens the file without reading it (Stamp() tells which file
    // it is), then Start parses it, or takes `earlier`, what an earlier
    // parse of the same unchanged file gave.
    HRESULT OpenFile(const std::string& path);
    HRESULT Start(std::shared_ptr<const ParsedFile> earlier = nullptr);
    void Close();
    bool IsOpen() const;

    const FileHeader& Header() const;
    // The whole of the parse, to hand to another reader of the same file.
    const std::shared_ptr<const ParsedFile>& Parsed() const;
    // The file as it was when opened, and whether it still is.
    const io::FileStamp& Stamp() const;
    bool StillAsOpened();

    // Next complete media object in file order: S_OK, S_FALSE at the end of
    // the data, or a failure HRESULT (see LastError()).
    HRESULT ReadObject(MediaObject& object);

    // Back to the first packet.
    HRESULT Rewind();

    // Positions at or shortly before the given time (100-ns units, without
    // preroll): at the key frame the Simple Index names, or without an index
    // at a packet found by its send time. Objects begun before that packet
    // are dropped; callers skip objects earlier than they want.
    HRESULT SeekTime(std::int64_t time100ns);

    // What went wrong and where (offsets in the file); the file name is left
    // to the caller, who knows how to present it.
    const std::string& LastError() const;

    // What reading has met so far: the packets gone through (the furthest
    // reached), those of them skipped as damaged, and the streams whose last
    // object the end of the data cut short (the object is dropped).
    struct Tally {
        std::uint64_t packets = 0;
        std::uint64_t damaged = 0;
        std::vector<std::uint16_t> cutShort;
    };
    Tally ReadTally() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace rk::asf
