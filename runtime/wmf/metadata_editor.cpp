/*
 * Reads a media file's header into the HeaderInfo base, which then answers queries from that copy.
 * The reader is local to Open, so later calls depend only on the loaded lists. Close and Flush
 * need a successful Open first, and a second Open needs a Close in between.
 */
#include "runtime/wmf/metadata_editor.h"

#include "runtime/asf/file_reader.h"
#include "runtime/base/file_name.h"
#include "runtime/base/log.h"

namespace rk::wmf {

HRESULT CMetadataEditor::Open(const WCHAR* pwszFilename) {
    if (m_bOpen) return NS_E_INVALID_REQUEST;
    std::string path;
    if (!base::NarrowFileName(pwszFilename, path)) return NS_E_INVALID_NAME;
    asf::Reader file;
    HRESULT hr = file.Open(path);
    if (FAILED(hr)) {
        base::Log({"media format"}, "cannot open '" + path + "': " + file.LastError());
        return hr;
    }
    LoadHeader(file.Header());
    // Set only once the header is loaded, so after a failed Open the object still counts as closed
    // and Open can be tried again.
    m_bOpen = true;
    return S_OK;
}

HRESULT CMetadataEditor::Close() {
    if (!m_bOpen) return NS_E_INVALID_REQUEST;
    ClearHeader();
    m_bOpen = false;
    return S_OK;
}

HRESULT CMetadataEditor::Flush() { return m_bOpen ? S_OK : NS_E_INVALID_REQUEST; }

}  // namespace rk::wmf

HRESULT WMCreateEditor(IWMMetadataEditor** ppEditor) {
    if (!ppEditor) return E_POINTER;
    *ppEditor = nullptr;
    // Exceptions end here as a result code, with *ppEditor still null; on success Detach hands the
    // reference to the caller.
    try {
        *ppEditor = rk::wmf::CMetadataEditor::Make().Detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
