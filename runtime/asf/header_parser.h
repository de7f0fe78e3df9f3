// Parsing of the Header Object (with its children) and of the index objects
// that follow the Data Object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/asf/asf_file.h"
#include "runtime/asf/byte_io.h"

namespace rk::asf {

// c spans the whole Header Object, starting at its GUID. Fills everything in
// header except the Data Object and index fields.
HRESULT ParseHeaderObject(Cursor c, FileHeader& header, std::string& error);

// Hands over the cb bytes at offset as `piece` (its base the offset), valid
// until the next call; a failure when they are not all there.
using ReadPiece = std::function<HRESULT(std::uint64_t offset, std::size_t cb, Cursor& piece, std::string& error)>;

// The same for a Header Object of `size` bytes at offset 0 (its first 30
// bytes already checked), read object by object: Padding and unknown
// objects, also inside the Header Extension, are passed over by their size
// without being read, so memory follows what is parsed, not what the
// header declares.
HRESULT ParseHeaderObjectPieces(std::uint64_t size, const ReadPiece& read, FileHeader& header, std::string& error);

// One top-level object after the Data Object (c spans it, from its GUID).
// Simple Index and Index are stored; other objects are ignored.
HRESULT ParseTrailingObject(Cursor c, FileHeader& header, std::string& error);
// The same for the object of `size` bytes at offset, read a piece at a
// time through `read` (its first 24 bytes already checked).
HRESULT ParseTrailingObjectPieces(std::uint64_t offset, std::uint64_t size, const ReadPiece& read, FileHeader& header,
                                  std::string& error);

}  // namespace rk::asf
