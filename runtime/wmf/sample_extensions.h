// A sample's payload extension data between its stored form (the bytes after
// the object size and time in a payload, laid out as the stream's extension
// systems declare) and the per-GUID properties of the sample buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/atlbase.h"
#include "platform/wmsdk.h"
#include "runtime/asf/asf_file.h"

namespace rk::wmf {

// Sets one property per extension system found in the stored bytes; stops
// quietly at bytes that do not fit the declaration.
void SetExtensionProperties(const std::vector<asf::PayloadExtensionSystem>& systems,
                            const std::vector<std::uint8_t>& stored, INSSBuffer3& buffer);

// The stored bytes for the output stream's systems from the buffer's
// properties. A system the sample has no fitting property for gets zeros
// (its sample duration, if it is that system) or, when variable, no data.
std::vector<std::uint8_t> ExtensionBytes(const std::vector<asf::PayloadExtensionSystem>& systems, INSSBuffer* pSample,
                                         QWORD cnsDuration);

}  // namespace rk::wmf
