// Scripted stand-ins for the media-format readers, writer, editor and
// profiles, behind the same platform interfaces. The test binary defines
// WMCreateReader, WMCreateWriter and WMCreateEditor to hand them out.
// Readers call back on a thread of their own, as the real ones do.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/com/object.h"

namespace fake {

// A media type as GetMediaType hands it out: the structure, then the format.
std::vector<BYTE> VideoType(LONG width, LONG height, DWORD dwBitRate, DWORD fourcc = MAKEFOURCC('W', 'M', 'V', '2'));
std::vector<BYTE> AudioType(DWORD nSamplesPerSec, WORD nChannels, DWORD nAvgBytesPerSec,
                            WORD wFormatTag = WAVE_FORMAT_WMAUDIO2);

struct StreamDef {
    WORD number = 1;
    std::vector<BYTE> mediaType;
    DWORD msBufferWindow = 3000;
    bool bHasVbr = false;  // whether "_VBRENABLED" can be read at all
    BOOL bVbr = FALSE;
};

struct SampleDef {
    WORD stream = 1;
    QWORD time = 0;
    QWORD duration = 0;
    DWORD flags = 0;
};

struct CodecDef {
    std::wstring name = L"Codec";
    std::wstring description = L"Description";
    WMT_CODEC_INFO_TYPE type = WMT_CODECINFO_VIDEO;
    std::vector<BYTE> info;
    // Lengths reported by the size query instead of the real ones (0: real).
    WORD cchNameReported = 0;
    WORD cbInfoReported = 0;
};

struct InputScript {
    bool bProtected = false;
    HRESULT hrOpen = S_OK;
    std::vector<StreamDef> streams;
    std::vector<SampleDef> samples;
    std::vector<CodecDef> codecs;
    // After the end of file: a WMT_ERROR with this code, and/or a stray OnTime.
    bool bErrorAfterEnd = false;
    HRESULT hrErrorAfterEnd = E_FAIL;
    bool bOnTimeAfterEnd = false;
    bool bDecodedSample = false;  // an OnSample arrives after the first stream sample
};

struct WrittenSample {
    WORD stream;
    QWORD time;
    QWORD duration;
    DWORD flags;
    INSSBuffer* pBuffer;
};

// Everything the fakes were given and did, for one test.
struct World {
    std::mutex mutex;
    std::map<std::wstring, InputScript> inputs;
    std::vector<std::string> log;  // calls and callbacks in the order they happened
    int cReadersCreated = 0;
    int cWritersCreated = 0;

    // Writer behaviour and record.
    int nFailWrite = -1;  // index of the WriteStreamSample call that fails
    HRESULT hrFailWrite = E_FAIL;
    std::vector<WrittenSample> written;
    std::vector<CodecDef> codecsAdded;
    std::vector<DWORD> inputPropsSet;
    std::wstring outputName;
    IWMProfile* pWriterProfile = nullptr;

    // Reader records, per input name.
    std::map<std::wstring, std::vector<QWORD>> deliverTimes;
    std::map<std::wstring, IWMProfile*> readerProfiles;

    void Log(const std::string& entry);
    std::vector<std::string> Log();
};

World& TheWorld();
void ResetWorld();

// Buffer windows of a profile's streams by number.
std::map<WORD, DWORD> BufferWindows(IWMProfile* pProfile);

}  // namespace fake
