// The media-format reader made by WMCreateReader: IWMReader and
// IWMReaderAdvanced over the ASF reader, with the opened file's header
// information and profile. Samples go to the callback compressed, on the
// reader's own thread.
#pragma once

#include <memory>

#include "platform/wmsdk.h"
#include "runtime/com/object.h"
#include "runtime/wmf/header_info.h"
#include "runtime/wmf/reader_engine.h"

namespace rk::wmf {

class CReader final : public rk::com::Object<CReader, IWMReader, IWMReaderAdvanced, HeaderInfo> {
public:
    CReader();
    ~CReader() override;

    // Adds the opened file's IWMProfile to the interfaces of the object.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void* pvContext) override;
    HRESULT Close() override;
    HRESULT GetOutputCount(DWORD* pcOutputs) override;
    HRESULT Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void* pvContext) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Resume() override;

    HRESULT SetUserProvidedClock(BOOL fUserClock) override;
    HRESULT GetUserProvidedClock(BOOL* pfUserClock) override;
    HRESULT DeliverTime(QWORD cnsTime) override;
    HRESULT SetManualStreamSelection(BOOL fSelection) override;
    HRESULT GetManualStreamSelection(BOOL* pfSelection) override;
    HRESULT SetStreamsSelected(WORD cStreamCount, WORD* pwStreamNumbers, WMT_STREAM_SELECTION* pSelections) override;
    HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) override;
    HRESULT SetReceiveSelectionCallbacks(BOOL fGetCallbacks) override;
    HRESULT GetReceiveSelectionCallbacks(BOOL* pfGetCallbacks) override;
    HRESULT SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples) override;
    HRESULT GetReceiveStreamSamples(WORD wStreamNum, BOOL* pfReceiveStreamSamples) override;

private:
    HRESULT OnOpened(const asf::FileHeader& header);

    std::shared_ptr<ReaderEngine> m_pEngine;
    BOOL m_bSelectionCallbacks = FALSE;
};

}  // namespace rk::wmf
