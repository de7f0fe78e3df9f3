/*
 * Turns the parsed header of an opened file into an IWMProfile. CreateReaderProfile walks the
 * header's streams in order, fills a StreamSpec for each with the help of the small functions
 * before it, adds the file-wide lists and hands the result to CreateProfile. A stream whose media
 * type cannot be built fails the whole call. The code keeps no state and only reads the header.
 */
#include "runtime/wmf/reader_profile.h"

#include <algorithm>

#include "runtime/asf/stream_media_type.h"
#include "runtime/wmf/profile.h"

namespace rk::wmf {

DWORD StreamBufferWindow(const asf::FileHeader& header, const asf::StreamProps& stream) {
    // The extended value wins even when it is 0; the preroll serves only streams without it.
    if (stream.bHasExtended) return stream.bufferSizeMs;
    if (header.prerollMs == 0) return kDefaultBufferWindowMs;
    // The minimum is taken in 64 bits before the cast, so a huge preroll cannot wrap: 100000 ms
    // gives 60000.
    return static_cast<DWORD>(std::min<std::uint64_t>(header.prerollMs, kMaxDefaultBufferWindowMs));
}

bool StreamIsVbr(const asf::StreamProps& stream) {
    if (!stream.bHasExtended || stream.altDataBitrate == 0) return false;
    // A difference in either rate or window is enough: 300000 bit/s against a peak of 600000
    // counts as variable even with equal windows.
    return stream.altDataBitrate != stream.dataBitrate || stream.altBufferSizeMs != stream.bufferSizeMs;
}

DWORD StreamBitrate(const asf::StreamProps& stream) {
    if (stream.averageBitrate) return stream.averageBitrate;
    if (stream.bHasExtended && stream.dataBitrate) return stream.dataBitrate;
    if (stream.Kind() == asf::StreamKind::Audio) {
        std::vector<std::uint8_t> extra;
        WAVEFORMATEX wfx{};
        if (asf::ParseWaveFormat(stream.typeSpecific.data(), stream.typeSpecific.size(), wfx, extra)) {
            return wfx.nAvgBytesPerSec * 8;
        }
    }
    return 0;
}

HRESULT CreateReaderProfile(const asf::FileHeader& header, CComPtr<IWMProfile>& pProfile) {
    ProfileSpec profile;
    profile.version = WMT_VER_9_0;
    for (const auto& stream : header.streams) {
        std::vector<BYTE> typeImage = asf::MediaTypeFromStream(stream);
        // The size is checked before the bytes are read as a WM_MEDIA_TYPE; typeImage has to
        // outlive the use of pType.
        if (typeImage.size() < sizeof(WM_MEDIA_TYPE)) return NS_E_INVALID_DATA;
        const WM_MEDIA_TYPE* pType = asf::MediaTypeFixup(typeImage);

        StreamSpec s;
        s.wStreamNumber = stream.number;
        s.mediaType = MediaTypeSpec::From(*pType);
        s.dwBitrate = StreamBitrate(stream);
        s.msBufferWindow = StreamBufferWindow(header, stream);
        s.bVBREnabled = StreamIsVbr(stream) ? TRUE : FALSE;
        if (!stream.names.empty()) s.wsStreamName = stream.names.front().name;
        s.names = stream.names;
        // The language index counts only where Extended Stream Properties give it.
        if (stream.bHasExtended && stream.languageIndex < header.languages.size())
            s.wsLanguage = header.languages[stream.languageIndex];
        s.extensions = stream.payloadExtensions;
        s.bOnlyInExtended = stream.bOnlyInExtended;
        if (s.bVBREnabled) {
            s.dwPeakBitrate = stream.altDataBitrate;
            s.msPeakBufferWindow = stream.altBufferSizeMs;
        }
        profile.streams.push_back(std::move(s));
    }
    profile.languages = header.languages;
    profile.exclusions = header.exclusions;
    profile.priorities = header.priorities;
    profile.bandwidthSharing = header.bandwidthSharing;
    // CComPtr's operator& expects an empty pointer, so the old profile is released first. Earlier
    // failures leave the caller's profile untouched.
    pProfile.Release();
    return CreateProfile(profile, &pProfile);
}

}  // namespace rk::wmf
