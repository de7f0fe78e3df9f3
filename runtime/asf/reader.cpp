#include "runtime/asf/reader.h"

namespace asf {

struct Reader::Impl {
    FileHeader header;
    std::string lastError;
};

Reader::Reader() : m_pImpl(std::make_unique<Impl>()) {}
Reader::~Reader() = default;
HRESULT Reader::Open(const std::string&) { return E_NOTIMPL; }
void Reader::Close() {}
bool Reader::IsOpen() const { return false; }
const FileHeader& Reader::Header() const { return m_pImpl->header; }
HRESULT Reader::ReadObject(MediaObject&) { return E_NOTIMPL; }
HRESULT Reader::Rewind() { return E_NOTIMPL; }
HRESULT Reader::SeekTime(std::int64_t) { return E_NOTIMPL; }
const std::string& Reader::LastError() const { return m_pImpl->lastError; }

}  // namespace asf
