// Files made by ffmpeg's ASF muxer, read back: the same streams and the same
// packets (order, times, sizes, key frames) that ffprobe reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "runtime/asf/guids.h"
#include "runtime/asf/stream_media_type.h"
#include "runtime/asf/file_reader.h"
#include "test_media.h"

namespace {

using asf_test::ClipSpec;

class ReaderClipTest : public ::testing::TestWithParam<ClipSpec> {};

// Reads from the reader's current position until a call returns something other than S_OK. S_FALSE
// is the regular end; an error is recorded as a test failure, but the objects read before it are
// still returned, so callers compare counts as well.
std::vector<rk::asf::MediaObject> ReadAllObjects(rk::asf::Reader& r) {
    std::vector<rk::asf::MediaObject> objects;
    rk::asf::MediaObject o;
    HRESULT hr = S_OK;
    while ((hr = r.ReadObject(o)) == S_OK) objects.push_back(std::move(o));
    EXPECT_EQ(hr, S_FALSE) << r.LastError();
    return objects;
}

void CheckAgainstFfprobe(const ClipSpec& spec) {
    asf_test::TempDir dir;
    const std::string path = dir.File("clip.wmv");
    ASSERT_TRUE(asf_test::MakeClip(spec, path));

    rk::asf::Reader r;
    ASSERT_EQ(r.Open(path), S_OK) << r.LastError();
    const rk::asf::FileHeader& h = r.Header();
    // A codec name whose first character is the terminator means that the clip lacks that stream,
    // so each codec named adds one expected stream.
    const std::size_t expectStreams = (*spec.videoCodec ? 1 : 0) + (*spec.audioCodec ? 1 : 0);
    ASSERT_EQ(h.streams.size(), expectStreams);
    EXPECT_EQ(h.minPacketSize, h.maxPacketSize);
    // A muxer writing to a pipe cannot seek back to fill in the totals of the header, so the file
    // stays marked as a broadcast.
    EXPECT_EQ(h.bBroadcast, spec.bPipe);

    // Stream parameters as ffprobe sees them, stream by stream in file order.
    for (std::size_t i = 0; i < h.streams.size(); ++i) {
        const rk::asf::StreamProps& s = h.streams[i];
        const std::string info = asf_test::Run("ffprobe -v error -select_streams " + std::to_string(i) +
                                               " -show_entries stream=codec_type,codec_tag,width,height,sample_rate,channels,block_align"
                                               " -of default=nw=1 " + asf_test::Quote(path));
        std::vector<BYTE> mtBuf = rk::asf::MediaTypeFromStream(s);
        const AM_MEDIA_TYPE* mt = rk::asf::MediaTypeFixup(mtBuf);
        ASSERT_NE(mt, nullptr);
        if (s.Kind() == rk::asf::StreamKind::Video) {
            EXPECT_NE(info.find("codec_type=video"), std::string::npos) << info;
            ASSERT_EQ(mt->formattype, FORMAT_VideoInfo);
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
            EXPECT_NE(info.find("width=" + std::to_string(vih->bmiHeader.biWidth)), std::string::npos) << info;
            EXPECT_NE(info.find("height=" + std::to_string(vih->bmiHeader.biHeight)), std::string::npos) << info;
            char tag[16];
            // The text has to match ffprobe's lowercase hexadecimal form. The four characters are
            // stored lowest byte first, so WMV2 appears as 0x32564d57; audio tags below are 16
            // bits wide and take four digits.
            std::snprintf(tag, sizeof tag, "0x%08x", vih->bmiHeader.biCompression);
            EXPECT_NE(info.find(std::string("codec_tag=") + tag), std::string::npos) << info;
        } else {
            ASSERT_EQ(s.Kind(), rk::asf::StreamKind::Audio);
            EXPECT_NE(info.find("codec_type=audio"), std::string::npos) << info;
            ASSERT_EQ(mt->formattype, FORMAT_WaveFormatEx);
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
            EXPECT_NE(info.find("sample_rate=" + std::to_string(wfx->nSamplesPerSec)), std::string::npos) << info;
            EXPECT_NE(info.find("channels=" + std::to_string(wfx->nChannels)), std::string::npos) << info;
            char tag[16];
            std::snprintf(tag, sizeof tag, "0x%04x", wfx->wFormatTag);
            EXPECT_NE(info.find(std::string("codec_tag=") + tag), std::string::npos) << info;
        }
    }

    // ffprobe numbers streams by their position in the header.
    const std::vector<rk::asf::MediaObject> objects = ReadAllObjects(r);
    const std::vector<asf_test::ProbePacket> probe = asf_test::ProbePackets(path);
    // The counts must agree before the loop below uses one index for both lists.
    ASSERT_EQ(objects.size(), probe.size());
    ASSERT_GT(objects.size(), 10u);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const rk::asf::MediaObject& o = objects[i];
        const asf_test::ProbePacket& p = probe[i];
        SCOPED_TRACE("object " + std::to_string(i));
        // The cast turns a negative stream index into a huge number, so this one comparison guards
        // the array access below at both ends.
        ASSERT_LT(static_cast<std::size_t>(p.streamIndex), h.streams.size());
        const rk::asf::StreamProps& s = h.streams[static_cast<std::size_t>(p.streamIndex)];
        EXPECT_EQ(o.streamNumber, s.number);
        EXPECT_EQ(o.presentationTime, p.ptsMs * 10000);
        EXPECT_EQ(static_cast<long long>(o.data.size()), p.size);
        // ffprobe marks every audio packet as a key frame whatever the file says.
        if (s.Kind() == rk::asf::StreamKind::Video) {
            EXPECT_EQ(o.bKeyFrame, p.bKey);
        }
    }

    // The length: from the header, or for piped files estimated from the last packets.
    std::int64_t latest = 0;
    // Objects of different streams need not be sorted by time, so the latest start is searched for
    // rather than taken from the last object.
    for (const rk::asf::MediaObject& o : objects) latest = std::max(latest, o.presentationTime);
    // Times are in 100-ns units, so the slack of 1000000 is 0.1 s. It leaves room for the last
    // object's own length: with a latest start of 1.9 s, a duration from 1.9 s to 2.0 s passes.
    EXPECT_GE(static_cast<std::int64_t>(h.Duration()), latest);
    EXPECT_LE(static_cast<std::int64_t>(h.Duration()), latest + 1000000);

    // A second pass after Rewind gives the same objects.
    ASSERT_EQ(r.Rewind(), S_OK);
    const std::vector<rk::asf::MediaObject> again = ReadAllObjects(r);
    ASSERT_EQ(again.size(), objects.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].data, objects[i].data);
}

TEST_P(ReaderClipTest, MatchesFfprobe) { CheckAgainstFfprobe(GetParam()); }

// A TEST_P runs for every clip its fixture is instantiated with. The separate fixture sends the
// muxer variants through the ffprobe comparison only, not through the header and index checks
// written for ReaderClipTest.
class ReaderMuxerVariantTest : public ::testing::TestWithParam<ClipSpec> {};
TEST_P(ReaderMuxerVariantTest, MatchesFfprobe) { CheckAgainstFfprobe(GetParam()); }
// The clip's name becomes the test's suffix, so names must be unique within the list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Variants, ReaderMuxerVariantTest, ::testing::ValuesIn(asf_test::MuxerVariantClips()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ReaderClipTest, HeaderTotalsAndIndex) {
    const ClipSpec& spec = GetParam();
    asf_test::TempDir dir;
    const std::string path = dir.File("clip.wmv");
    ASSERT_TRUE(asf_test::MakeClip(spec, path));
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(path), S_OK) << r.LastError();
    const rk::asf::FileHeader& h = r.Header();
    const auto size = asf_test::ReadAll(path).size();
    EXPECT_EQ(h.fileSize, size);
    EXPECT_EQ(h.dataObjectOffset, h.headerSize);
    // The data object is a 50-byte header followed by packets of one size: 100 packets of 3200
    // bytes make 320050.
    EXPECT_EQ(h.dataObjectSize, 50 + h.dataPacketsCount * h.maxPacketSize);
    // ffmpeg writes a Simple Index when there is video.
    EXPECT_EQ(!h.simpleIndexes.empty(), *spec.videoCodec != '\0');
    for (const rk::asf::SimpleIndex& idx : h.simpleIndexes) {
        EXPECT_EQ(idx.fileId, h.fileId);
        for (const rk::asf::SimpleIndexEntry& e : idx.entries) EXPECT_LT(e.packetNumber, h.dataPacketsCount);
    }
    // ffprobe prints one duration per stream, and stod converts only the first. The header's
    // 100-ns units are divided down to seconds before comparing.
    const double duration = std::stod(asf_test::Run("ffprobe -v error -show_entries stream=duration -of csv=p=0 " +
                                                    asf_test::Quote(path)));
    EXPECT_NEAR(static_cast<double>(h.Duration()) / 1e7, duration, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Clips, ReaderClipTest, ::testing::ValuesIn(asf_test::AllClips()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The iterator's own descriptor is counted too. Every call includes it alike, so comparisons
// between two calls are unaffected.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Hundreds of readers open at once hold a bounded number of descriptors:
// the least recently read give theirs up and take them back when read
// again, each reading the same objects as a reader alone.
TEST(ManyReaders, HoldABoundedNumberOfDescriptors) {
    asf_test::TempDir dir;
    const std::string path = dir.File("clip.wma");
    ASSERT_TRUE(asf_test::MakeClip({"audio", "", "wmav2"}, path, 1.0));
    std::vector<std::vector<std::uint8_t>> expected;
    {
        // The lone reader lives in its own block so that it is destroyed before the baseline count
        // of descriptors is taken.
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(path), S_OK);
        rk::asf::MediaObject o;
        while (r.ReadObject(o) == S_OK) expected.push_back(o.data);
    }
    ASSERT_GT(expected.size(), 3u);
    const std::size_t before = OpenDescriptors();
    constexpr int kReaders = 600;
    std::vector<std::unique_ptr<rk::asf::Reader>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<rk::asf::Reader>());
        ASSERT_EQ(readers.back()->Open(path), S_OK) << i;
    }
    // With 600 readers open, one descriptor for each would exceed the bound of 260 by far, so a
    // reader that never gives its own up is noticed here.
    EXPECT_LE(OpenDescriptors(), before + 260);
    // Interleaved reads: every reader one object at a time, round after round.
    std::vector<std::size_t> got(kReaders, 0);
    // Each round visits all readers in the same order. As there are more readers than descriptors
    // allowed, many must reopen the file and go on at their own position, which the comparison
    // with the lone reader's objects checks.
    for (std::size_t round = 0; round < expected.size(); ++round) {
        for (int i = 0; i < kReaders; ++i) {
            rk::asf::MediaObject o;
            ASSERT_EQ(readers[i]->ReadObject(o), S_OK) << i << " " << readers[i]->LastError();
            EXPECT_EQ(o.data, expected[round]);
            ++got[i];
        }
    }
    for (int i = 0; i < kReaders; ++i) {
        rk::asf::MediaObject o;
        EXPECT_EQ(readers[i]->ReadObject(o), S_FALSE);
    }
    EXPECT_LE(OpenDescriptors(), before + 260);
    readers.clear();
    // Destroying the readers must return the count exactly to the baseline, including descriptors
    // that were given up and taken back.
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
