/*
 * Recognizes ASF by the first bytes of the file, not by its extension; a file that cannot be
 * probed counts as not ASF.
 */
#include "runtime/des/file_name.h"

#include "runtime/asf/signature.h"
#include "runtime/base/file_head.h"

namespace rk::des {

bool LooksLikeAsf(const std::string& path) {
    std::string head;
    if (FAILED(base::ProbeFile(path, head, asf::kSignatureSize))) return false;
    return asf::StartsWithHeaderObject({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
}

}  // namespace rk::des
