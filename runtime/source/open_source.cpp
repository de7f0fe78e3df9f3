// The one place that tells containers apart: a table of first-byte tests,
// tried in order, the general reader last. Adding a container is one
// reader and one row.
#include <cstdint>
#include <span>

#include "runtime/asf/signature.h"
#include "runtime/base/file_head.h"
#include "runtime/source/media_source.h"

namespace rk::source {
namespace {

using OpenFn = HRESULT (*)(const std::string&, std::unique_ptr<MediaSource>&, std::string*);

struct Container {
    const char* name;
    bool (*matches)(std::span<const std::uint8_t> head);  // null: anything
    OpenFn open;
};

constexpr Container kContainers[] = {
    {"ASF", asf::StartsWithHeaderObject, OpenAsfSource},
    {"general", nullptr, OpenGeneralSource},
};

// Enough of the head for every row's test.
constexpr std::size_t kHeadBytes = asf::kSignatureSize;

}  // namespace

HRESULT OpenMediaSource(const std::string& path, std::unique_ptr<MediaSource>& out, std::string* error) {
    std::string head;
    if (FAILED(base::ProbeFile(path, head, kHeadBytes))) head.clear();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    for (const Container& c : kContainers)
        if (!c.matches || c.matches(bytes)) return c.open(path, out, error);
    return E_UNEXPECTED;  // the last row takes anything
}

}  // namespace rk::source
