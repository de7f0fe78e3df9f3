// Parsing of the Header Object (with its children) and of the index objects
// that follow the Data Object.
#pragma once

#include <string>

#include "runtime/asf/asf_file.h"
#include "runtime/asf/byte_io.h"

namespace rk::asf {

// c spans the whole Header Object, starting at its GUID. Fills everything in
// header except the Data Object and index fields.
HRESULT ParseHeaderObject(Cursor c, FileHeader& header, std::string& error);

// One top-level object after the Data Object (c spans it, from its GUID).
// Simple Index and Index are stored; other objects are ignored.
HRESULT ParseTrailingObject(Cursor c, FileHeader& header, std::string& error);

}  // namespace rk::asf
