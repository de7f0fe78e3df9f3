// Internal to the header parser: the parse context shared by the object
// handlers, and the handlers themselves (one per object type).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/asf/asf_file.h"
#include "runtime/asf/byte_io.h"

namespace rk::asf::detail {

struct ParseContext {
    explicit ParseContext(FileHeader& h) : header(h) {}
    FileHeader& header;
    bool bHaveFileProperties = false;
    std::vector<StreamProps> extended;  // Extended Stream Properties, merged at the end
    std::vector<std::pair<std::uint16_t, std::uint32_t>> bitrates;
    const char* objectName = "";  // the object being parsed, for messages
    std::uint64_t objectOffset = 0;
    std::string error;
    HRESULT hrRead = S_OK;  // a failed read of the file, which error then describes
    std::uint64_t objectLeft = 0;  // bytes of the object after its fixed fields, where counted
    std::uint32_t codecsLeft = 0;  // Codec List entries still to come

    // Records "<object> at offset N: what" and returns false.
    bool Fail(const std::string& what);
    // Fail() for a read that ran past the object's end.
    bool Short(const char* field);
};

using Handler = bool (*)(Cursor& body, ParseContext& ctx);

// Where an object may appear.
enum class Scope { Header, Extension, TopLevel };

struct ObjectHandler {
    GUID id;
    const char* name;
    Handler parse;  // null: recognised and skipped
    Scope scope;
};

// Walks the child objects in c (each GUID, QWORD size, body), dispatching by
// the table; unknown objects are skipped by their size.
bool ParseChildren(Cursor& c, Scope scope, ParseContext& ctx);

bool ParseFileProperties(Cursor& c, ParseContext& ctx);
bool ParseStreamProperties(Cursor& c, ParseContext& ctx);
bool ParseHeaderExtension(Cursor& c, ParseContext& ctx);
bool ParseCodecList(Cursor& c, ParseContext& ctx);
// The Codec List in parts, for a list too long to read at once: the fixed
// fields (ctx.objectLeft set to the bytes after them first), then as many
// whole entries as each part holds (c left at the first one not whole);
// with bLast, entries missing at the end are an error.
inline constexpr std::size_t kCodecEntryMinSize = 8;
bool ParseCodecListFixed(Cursor& c, ParseContext& ctx);
bool ParseCodecEntries(Cursor& c, ParseContext& ctx, bool bLast);
bool ParseContentDescription(Cursor& c, ParseContext& ctx);
bool ParseExtendedContentDescription(Cursor& c, ParseContext& ctx);
bool ParseStreamBitrateProperties(Cursor& c, ParseContext& ctx);
bool ParseEncryption(Cursor& c, ParseContext& ctx);
bool ParseExtendedStreamProperties(Cursor& c, ParseContext& ctx);
bool ParseLanguageList(Cursor& c, ParseContext& ctx);
bool ParseMetadata(Cursor& c, ParseContext& ctx);
bool ParseBitrateMutualExclusion(Cursor& c, ParseContext& ctx);
bool ParseAdvancedMutualExclusion(Cursor& c, ParseContext& ctx);
bool ParseGroupMutualExclusion(Cursor& c, ParseContext& ctx);
bool ParseStreamPrioritization(Cursor& c, ParseContext& ctx);
bool ParseBandwidthSharing(Cursor& c, ParseContext& ctx);
bool ParseSimpleIndex(Cursor& c, ParseContext& ctx);
bool ParseIndex(Cursor& c, ParseContext& ctx);

// The cb bytes at offset as piece; false (ctx then says why) when they
// cannot be had.
using GetPiece = std::function<bool(std::uint64_t offset, std::uint64_t cb, Cursor& piece)>;
// The index objects read a piece at a time, their body the bytes from
// `begin` to `end`: an index that counts millions of entries takes no
// more than its distinct entries, and no read of it whole.
bool ParseSimpleIndexPieces(std::uint64_t begin, std::uint64_t end, const GetPiece& get, ParseContext& ctx);
bool ParseIndexPieces(std::uint64_t begin, std::uint64_t end, const GetPiece& get, ParseContext& ctx);

// Reads a Stream Properties body into s (also used inside Extended Stream Properties).
bool ReadStreamProperties(Cursor& c, ParseContext& ctx, StreamProps& s);

}  // namespace rk::asf::detail
