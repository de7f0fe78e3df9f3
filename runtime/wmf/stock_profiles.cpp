// The stock profile table and the media types built from its rows.
#include "runtime/wmf/stock_profiles.h"

#include <cstring>
#include <iterator>

#include "runtime/base/codecs.h"

namespace rk::wmf {
namespace {

// The video half of a table row. Sizes are in pixels and the bit rate in bits per second; the
// frame rate is used as a divisor, so a row that has video needs a nonzero one.
struct VideoRow {
    GUID subtype;
    LONG nWidth;
    LONG nHeight;
    DWORD nFramesPerSecond;
    DWORD dwBitrate;
};

// The audio half of a table row, with its rate in bits per second. The sample rate is a divisor in
// WmaBlockAlign, so it must be nonzero wherever audio is used.
struct AudioRow {
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD dwBitrate;
};

// Decides which halves of a row are used and which stream gets number 1.
enum class Order { AudioOnly, VideoOnly, AudioFirst, VideoFirst };

// One stock profile. The name also becomes the description, and it is written by hand, so it has
// to be changed together with the numbers beside it.
struct ProfileRow {
    const wchar_t* wszName;
    Order order;
    VideoRow video;
    AudioRow audio;
};

constexpr GUID WMV1 = MEDIASUBTYPE_WMV1;
constexpr GUID WMV2 = MEDIASUBTYPE_WMV2;
// All-zero fillers for the half a row does not use. They must not reach VideoStream or
// AudioStream, where their zero rates would be divided by; the row's order keeps them out.
constexpr VideoRow kNoVideo{};
constexpr AudioRow kNoAudio{};

// The name tells the streams in their profile order.
constexpr ProfileRow kProfiles[] = {
    {L"Audio: WMA2 32 kbit/s mono 22.05 kHz", Order::AudioOnly, kNoVideo, {1, 22050, 32000}},
    {L"Audio: WMA2 48 kbit/s stereo 32 kHz", Order::AudioOnly, kNoVideo, {2, 32000, 48000}},
    {L"Audio: WMA2 64 kbit/s stereo 44.1 kHz", Order::AudioOnly, kNoVideo, {2, 44100, 64000}},
    {L"Audio: WMA2 96 kbit/s stereo 44.1 kHz", Order::AudioOnly, kNoVideo, {2, 44100, 96000}},
    {L"Audio: WMA2 128 kbit/s stereo 44.1 kHz", Order::AudioOnly, kNoVideo, {2, 44100, 128000}},
    {L"Audio: WMA2 160 kbit/s stereo 44.1 kHz", Order::AudioOnly, kNoVideo, {2, 44100, 160000}},
    {L"Video: WMV1 176x144 15 fps 100 kbit/s", Order::VideoOnly, {WMV1, 176, 144, 15, 100000}, kNoAudio},
    {L"Video: WMV2 320x240 25 fps 300 kbit/s", Order::VideoOnly, {WMV2, 320, 240, 25, 300000}, kNoAudio},
    {L"Video: WMV2 640x480 25 fps 1000 kbit/s", Order::VideoOnly, {WMV2, 640, 480, 25, 1000000}, kNoAudio},
    {L"Video: WMV2 640x480 30 fps 1500 kbit/s", Order::VideoOnly, {WMV2, 640, 480, 30, 1500000}, kNoAudio},
    {L"Audio WMA2 32 kbit/s mono 22.05 kHz + Video WMV1 176x144 15 fps 80 kbit/s", Order::AudioFirst,
     {WMV1, 176, 144, 15, 80000}, {1, 22050, 32000}},
    {L"Video WMV2 320x240 15 fps 250 kbit/s + Audio WMA2 48 kbit/s stereo 32 kHz", Order::VideoFirst,
     {WMV2, 320, 240, 15, 250000}, {2, 32000, 48000}},
    {L"Audio WMA2 64 kbit/s stereo 44.1 kHz + Video WMV2 320x240 25 fps 400 kbit/s", Order::AudioFirst,
     {WMV2, 320, 240, 25, 400000}, {2, 44100, 64000}},
    {L"Audio WMA2 96 kbit/s stereo 44.1 kHz + Video WMV2 352x288 25 fps 600 kbit/s", Order::AudioFirst,
     {WMV2, 352, 288, 25, 600000}, {2, 44100, 96000}},
    {L"Video WMV2 512x384 30 fps 800 kbit/s + Audio WMA2 96 kbit/s stereo 44.1 kHz", Order::VideoFirst,
     {WMV2, 512, 384, 30, 800000}, {2, 44100, 96000}},
    {L"Audio WMA2 128 kbit/s stereo 44.1 kHz + Video WMV2 720x576 25 fps 2000 kbit/s", Order::AudioFirst,
     {WMV2, 720, 576, 25, 2000000}, {2, 44100, 128000}},
    {L"Audio WMA2 128 kbit/s stereo 44.1 kHz + Video WMV2 640x480 25 fps 1200 kbit/s", Order::AudioFirst,
     {WMV2, 640, 480, 25, 1200000}, {2, 44100, 128000}},
    {L"Audio WMA2 128 kbit/s stereo 44.1 kHz + Video WMV2 640x480 30 fps 1500 kbit/s", Order::AudioFirst,
     {WMV2, 640, 480, 30, 1500000}, {2, 44100, 128000}},
};

// Buffer windows in milliseconds, the same for every row whatever its bit rate.
constexpr DWORD kAudioBufferWindowMs = 3000;
constexpr DWORD kVideoBufferWindowMs = 5000;
// A key frame at least every 5 s, so that seeking lands close to its target.
constexpr LONGLONG kMaxKeyFrameSpacing = 5 * 10000000LL;

// Copies a format structure byte for byte into the form MediaTypeSpec keeps. T must be trivially
// copyable and hold no pointers that matter later, since only its own bytes are taken.
template <class T>
std::vector<BYTE> Bytes(const T& value) {
    std::vector<BYTE> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// WMA frames hold 2048 samples from 32 kHz up, 1024 up to 22.05 kHz; the
// block size follows from the bit rate.
WORD WmaBlockAlign(const AudioRow& a) {
    DWORD frame = a.nSamplesPerSec > 22050 ? 2048 : 1024;
    // Bytes per frame are bit rate times frame duration over 8, rounded down. 64000 bit/s at 44100
    // Hz gives 64000 * 2048 / 352800 = 371; 32000 at 22050 Hz gives 32000 * 1024 / 176400 = 185.
    // The largest result in the table is 928, well within a WORD.
    return static_cast<WORD>(static_cast<std::uint64_t>(a.dwBitrate) * frame / (8ull * a.nSamplesPerSec));
}

// Builds the complete stream description for one audio row; the caller picks the number, which has
// to be unique within the profile.
StreamSpec AudioStream(const AudioRow& a, WORD wNumber) {
    WAVEFORMATEX wfx{};
    // The lookup result is used directly, so the codec table must have an entry for this subtype.
    wfx.wFormatTag = static_cast<WORD>(base::FindCodec(MEDIASUBTYPE_WMAUDIO2)->tag);
    wfx.nChannels = a.nChannels;
    wfx.nSamplesPerSec = a.nSamplesPerSec;
    // Bytes per second, not bits: 64000 becomes 8000.
    wfx.nAvgBytesPerSec = a.dwBitrate / 8;
    wfx.nBlockAlign = WmaBlockAlign(a);
    wfx.wBitsPerSample = 16;
    wfx.cbSize = 0;
    StreamSpec s;
    s.wStreamNumber = wNumber;
    s.mediaType.majortype = WMMEDIATYPE_Audio;
    s.mediaType.subtype = MEDIASUBTYPE_WMAUDIO2;
    s.mediaType.bFixedSizeSamples = TRUE;
    s.mediaType.bTemporalCompression = FALSE;
    // Fixed-size samples need their size stated here, and it must match the block size in the wave
    // format.
    s.mediaType.lSampleSize = wfx.nBlockAlign;
    s.mediaType.formattype = WMFORMAT_WaveFormatEx;
    s.mediaType.format = Bytes(wfx);
    s.dwBitrate = a.dwBitrate;
    s.msBufferWindow = kAudioBufferWindowMs;
    s.wsStreamName = L"Audio Stream";
    s.wsConnectionName = L"Audio";
    return s;
}

// The video counterpart of AudioStream. The bit rate and subtype each go into both the format
// block and the surrounding description, so the two copies agree.
StreamSpec VideoStream(const VideoRow& v, WORD wNumber) {
    VIDEOINFOHEADER vih{};
    vih.rcSource = RECT{0, 0, v.nWidth, v.nHeight};
    // Equal source and target rectangles mean the full picture without scaling.
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = v.dwBitrate;
    // In 100-ns units, rounded down: 25 fps gives 400000, 30 fps gives 333333 and 15 fps gives
    // 666666.
    vih.AvgTimePerFrame = 10000000 / v.nFramesPerSecond;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = v.nWidth;
    vih.bmiHeader.biHeight = v.nHeight;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    // The compression code comes from the same codec table as the audio tag, so a new subtype in
    // kProfiles needs an entry there first.
    vih.bmiHeader.biCompression = base::FindCodec(v.subtype)->tag;
    StreamSpec s;
    s.wStreamNumber = wNumber;
    s.mediaType.majortype = WMMEDIATYPE_Video;
    s.mediaType.subtype = v.subtype;
    // Compressed pictures vary in size and depend on earlier ones, hence no fixed size, a sample
    // size of 0 and temporal compression set.
    s.mediaType.bFixedSizeSamples = FALSE;
    s.mediaType.bTemporalCompression = TRUE;
    s.mediaType.lSampleSize = 0;
    s.mediaType.formattype = WMFORMAT_VideoInfo;
    s.mediaType.format = Bytes(vih);
    s.dwBitrate = v.dwBitrate;
    s.msBufferWindow = kVideoBufferWindowMs;
    // Set for video only; audio streams keep the StreamSpec default.
    s.llMaxKeyFrameSpacing = kMaxKeyFrameSpacing;
    s.wsStreamName = L"Video Stream";
    s.wsConnectionName = L"Video";
    return s;
}

}  // namespace

// Taken from the array itself, so a new row is counted without further changes.
std::size_t StockProfileCount() {
    return std::size(kProfiles);
}

// Builds a fresh spec on each call, so the caller may alter it freely. The index must be below
// StockProfileCount(). It is the row's position in kProfiles, so inserting or moving a row changes
// what later indexes mean, while appending one does not.
ProfileSpec StockProfileSpec(std::size_t index) {
    const ProfileRow& row = kProfiles[index];
    ProfileSpec spec;
    spec.wsName = row.wszName;
    spec.version = WMT_VER_8_0;
    // Stream numbers follow the list order, starting at 1: an AudioFirst row yields audio as 1 and
    // video as 2, a VideoFirst row the reverse. Single-stream rows use 1 and never touch their
    // empty half.
    switch (row.order) {
        case Order::AudioOnly:
            spec.streams = {AudioStream(row.audio, 1)};
            break;
        case Order::VideoOnly:
            spec.streams = {VideoStream(row.video, 1)};
            break;
        case Order::AudioFirst:
            spec.streams = {AudioStream(row.audio, 1), VideoStream(row.video, 2)};
            break;
        case Order::VideoFirst:
            spec.streams = {VideoStream(row.video, 1), AudioStream(row.audio, 2)};
            break;
    }
    spec.wsDescription = spec.wsName;
    return spec;
}

}  // namespace rk::wmf
