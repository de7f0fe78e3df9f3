/*
 * Answers Configure, Open, WriteObject and Finish with E_NOTIMPL without using their arguments, so
 * a caller has to handle that failure; LastError returns the Impl's string, which starts empty.
 */
#include "runtime/asf/writer.h"

namespace asf {

struct Writer::Impl {
    std::string lastError;
};

Writer::Writer() : m_pImpl(std::make_unique<Impl>()) {}
Writer::~Writer() = default;
HRESULT Writer::Configure(const WriterConfig&) { return E_NOTIMPL; }
HRESULT Writer::Open(const std::string&) { return E_NOTIMPL; }
HRESULT Writer::WriteObject(std::uint16_t, std::int64_t, std::int64_t, bool, const std::uint8_t*, std::size_t) { return E_NOTIMPL; }
HRESULT Writer::Finish() { return E_NOTIMPL; }
void Writer::Abort() {}
const std::string& Writer::LastError() const { return m_pImpl->lastError; }

}  // namespace asf
