/*
 * Supplies a made-up video stream description and a way to copy an ASF file through the project's
 * own reader and writer. The copy carries over streams, codec list and preroll, sets a new title,
 * then moves media objects one at a time.
 */
#include "tests/support/asf_streams.h"

#include "runtime/asf/guids.h"
#include "runtime/asf/stream_media_type.h"

namespace asf_test {

rk::asf::StreamProps FakeVideo(std::uint16_t number, LONG width, LONG height) {
    BITMAPINFOHEADER bih{};
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = MAKEFOURCC('W', 'M', 'V', '2');
    rk::asf::StreamProps s;
    s.number = number;
    s.streamType = rk::asf::kVideoMedia;
    s.typeSpecific = rk::asf::MakeVideoTypeSpecific(bih, nullptr, 0);
    return s;
}

HRESULT Rewrite(const std::string& in, const std::string& out, std::string& error, const std::wstring& title) {
    rk::asf::Reader r;
    HRESULT hr = r.Open(in);
    if (FAILED(hr)) {
        error = r.LastError();
        return hr;
    }
    rk::asf::WriterConfig config;
    config.streams = r.Header().streams;
    config.codecs = r.Header().codecs;
    config.prerollMs = static_cast<std::int64_t>(r.Header().prerollMs);
    config.content.title = title;
    rk::asf::Writer w;
    hr = w.Configure(config);
    if (SUCCEEDED(hr)) hr = w.Open(out);
    rk::asf::MediaObject o;
    // Any result other than S_OK ends the loop. A success code from ReadObject counts as the
    // normal end and goes on to Finish, while a failure from either side returns below.
    while (SUCCEEDED(hr) && (hr = r.ReadObject(o)) == S_OK)
        hr = w.WriteObject(o.streamNumber, o.presentationTime, o.duration, o.bKeyFrame, o.data.data(), o.data.size());
    if (FAILED(hr)) {
        error = w.LastError() + r.LastError();
        return hr;
    }
    hr = w.Finish();
    error = w.LastError();
    return hr;
}

}  // namespace asf_test
