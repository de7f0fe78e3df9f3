/*
 * Converts extension data in both directions by walking the declared systems in order. The stored
 * bytes carry no GUIDs, so position alone tells which system a value belongs to, and both
 * functions must agree on the layout: fixed sizes are stored bare, variable ones after a 16-bit
 * length.
 */
#include "runtime/wmf/sample_extensions.h"

#include <algorithm>

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::wmf {
namespace {

constexpr std::uint16_t kVariable = 0xFFFF;

}  // namespace

void SetExtensionProperties(const std::vector<asf::PayloadExtensionSystem>& systems,
                            const std::vector<std::uint8_t>& stored, INSSBuffer3& buffer) {
    asf::Cursor c(stored.data(), stored.size());
    for (const asf::PayloadExtensionSystem& e : systems) {
        std::uint16_t cb = e.dataSize;
        if (cb == kVariable && !c.U16(cb)) return;
        const std::uint8_t* p = nullptr;
        // Once a value does not fit, the position of those after it is unknown, so the walk ends.
        // Sizes 2 and variable with a length of 3 take 2 + 2 + 3 = 7 bytes.
        if (!c.Span(cb, p)) return;
        buffer.SetProperty(e.id, const_cast<std::uint8_t*>(p), cb);
    }
}

std::vector<std::uint8_t> ExtensionBytes(const std::vector<asf::PayloadExtensionSystem>& systems, INSSBuffer* pSample,
                                         QWORD cnsDuration) {
    std::vector<std::uint8_t> out;
    if (systems.empty()) return out;
    CComQIPtr<INSSBuffer3> pProps(pSample);
    asf::ByteWriter w(out);
    for (const asf::PayloadExtensionSystem& e : systems) {
        std::vector<std::uint8_t> value;
        DWORD cb = 0;
        // The first call gets the size. The limit keeps it within the 16-bit length and below the
        // variable marker.
        if (pProps && SUCCEEDED(pProps->GetProperty(e.id, nullptr, &cb)) && cb <= 0xFFFE) {
            value.resize(cb);
            if (FAILED(pProps->GetProperty(e.id, value.data(), &cb))) value.clear();
            value.resize(std::min<std::size_t>(value.size(), cb));
        }
        if (e.dataSize == kVariable) {
            w.U16(static_cast<std::uint16_t>(value.size()));
            w.Bytes(value);
            continue;
        }
        // A value of the wrong size would shift every later one, so it is replaced as a whole.
        if (value.size() != e.dataSize) {
            value.assign(e.dataSize, 0);
            if (e.id == asf::kPayloadExtSampleDuration && e.dataSize == 2) {
                // From 100-ns units to milliseconds, capped at what two bytes hold: 333333 gives
                // 33.
                const QWORD ms = std::min<QWORD>(cnsDuration / 10000, 0xFFFF);
                asf::StoreLe(value.data(), ms, 2);
            }
        }
        w.Bytes(value);
    }
    return out;
}

}  // namespace rk::wmf
