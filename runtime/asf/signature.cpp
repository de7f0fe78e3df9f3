/*
 * Reads one GUID through a Cursor and compares it; a failed read gives false.
 */
#include "runtime/asf/signature.h"

#include "runtime/asf/byte_io.h"
#include "runtime/asf/guids.h"

namespace rk::asf {

bool StartsWithHeaderObject(std::span<const std::uint8_t> head) {
    Cursor c(head.data(), head.size());
    GUID id{};
    return c.Guid(id) && id == kHeaderObject;
}

}  // namespace rk::asf
