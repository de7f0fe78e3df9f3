// The Codec List: its entries kept as the file stores them, packed, and a
// run of identical entries kept once, so that the memory it takes follows
// the distinct bytes of the object however many entries it counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/asf/run_list.h"

namespace rk::asf {

inline constexpr std::uint16_t kCodecVideo = 1;
inline constexpr std::uint16_t kCodecAudio = 2;
inline constexpr std::uint16_t kCodecUnknown = 0xFFFF;

struct CodecEntry {
    std::uint16_t type = kCodecUnknown;
    std::wstring name;
    std::wstring description;
    std::vector<std::uint8_t> info;
    bool operator==(const CodecEntry&) const = default;
};

class CodecList {
public:
    // The bytes of one entry as stored (type, counted name, counted
    // description, counted information) at p: their length, or 0 when
    // fewer than cb bytes hold a whole entry.
    static std::size_t StoredSize(const std::uint8_t* p, std::size_t cb);

    std::size_t size() const { return m_pRuns ? m_pRuns->count : 0; }
    bool empty() const { return size() == 0; }
    // Entry i, unpacked.
    CodecEntry operator[](std::size_t i) const { return Unpack(RunOf(i)); }
    // The run entry i belongs to, and a run's entry unpacked: for a caller
    // that keeps the entry it unpacked last.
    std::size_t RunOf(std::size_t i) const;
    CodecEntry Unpack(std::size_t run) const;
    // Appends `times` entries, each stored in the cb bytes at p (StoredSize long).
    void AppendStored(const std::uint8_t* p, std::size_t cb, std::size_t times = 1);
    void push_back(const CodecEntry& entry);
    void clear() { m_pRuns.reset(); }
    // Gives back the room kept for more entries (a list parsed whole).
    void ShrinkToFit();
    // What the list takes in memory.
    std::size_t Bytes() const;
    bool operator==(const CodecList& other) const;

    using const_iterator = IndexIterator<CodecList, CodecEntry>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Run {
        std::size_t first;   // index of its first entry
        std::size_t offset;  // of its entry's bytes
    };
    struct Runs {
        std::size_t count = 0;
        std::vector<Run> runs;
        std::vector<std::uint8_t> bytes;
    };
    Runs& Writable();
    // Copies share the runs until one of them changes.
    std::shared_ptr<Runs> m_pRuns;
};

}  // namespace rk::asf
