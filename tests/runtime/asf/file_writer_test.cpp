// The writer on its own: output through a temporary file, configuration
// checks, full disks, interleaving of streams that arrive out of order, and
// objects of any size across fixed-size packets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>

#include "runtime/asf/guids.h"
#include "runtime/asf/stream_media_type.h"
#include "runtime/asf/file_reader.h"
#include "runtime/asf/file_writer.h"
#include "test_media.h"
#include "tests/support/asf_layout.h"
#include "tests/support/asf_streams.h"
#include "tests/support/shell.h"

namespace {

using Bytes = std::vector<unsigned char>;

using asf_test::FakeVideo;

// The smallest configuration these tests build on: a single fake video stream, at index 0 with
// number 1. Callers change a copy, so a case that breaks one field still has valid values
// everywhere else.
rk::asf::WriterConfig OneVideoStream() {
    rk::asf::WriterConfig c;
    c.streams.push_back(FakeVideo(1));
    return c;
}

// Times and durations are in 100-ns units, so 666667 is about 1/15 s and object 3 starts at
// 2000001. Objects 0, 10, 20 and so on are key frames. The first failure ends the loop and is
// returned unchanged, which lets FullDiskChild check the exact code.
HRESULT WriteFrames(rk::asf::Writer& w, int count, std::size_t size) {
    const Bytes data(size, 0x5A);
    for (int i = 0; i < count; ++i) {
        HRESULT hr = w.WriteObject(1, i * 666667LL, 666667, i % 10 == 0, data.data(), data.size());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// One video stream to target, 20 frames written, not finished.
void WriteTwentyFrames(rk::asf::Writer& w, const std::string& target) {
    // A failed ASSERT returns from this helper alone, not from the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, otherwise they would go on with a writer
    // that is not open.
    ASSERT_EQ(w.Configure(OneVideoStream()), S_OK);
    ASSERT_EQ(w.Open(target), S_OK) << w.LastError();
    ASSERT_EQ(WriteFrames(w, 20, 5000), S_OK);
}

// Takes the same unfinished output through three endings: destruction, Abort and Finish. The old
// three-byte target must survive the first two, and no second directory entry may appear at any
// point checked.
TEST(WriterOutput, TargetChangesOnlyOnFinish) {
    asf_test::TempDir dir;
    const std::string target = dir.File("out.wmv");
    asf_test::WriteAll(target, Bytes{'o', 'l', 'd'});
    {
        rk::asf::Writer w;
        ASSERT_NO_FATAL_FAILURE(WriteTwentyFrames(w, target));
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wmv"});  // the file being written has no name yet
    }  // destroyed without Finish
    EXPECT_EQ(asf_test::ReadAll(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wmv"});
    {
        // Here the writer is still alive when the folder is checked, so the result comes from
        // Abort itself and not from the destructor.
        rk::asf::Writer w;
        ASSERT_NO_FATAL_FAILURE(WriteTwentyFrames(w, target));
        w.Abort();
        EXPECT_EQ(asf_test::ReadAll(target), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wmv"});
    }
    rk::asf::Writer w;
    ASSERT_NO_FATAL_FAILURE(WriteTwentyFrames(w, target));
    ASSERT_EQ(w.Finish(), S_OK) << w.LastError();
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.wmv"});
    EXPECT_EQ(asf_test::ProbePackets(target).size(), 20u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // POSIX umask can only be read by setting it, so a throwaway value goes in and the old one is
    // put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The finished file must have the permissions of an ordinarily created one, not the narrower
    // ones typical of temporary files. With a mask of 022 that is 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The missing folder has to be reported by Open, before any object is written, and the message
// must name the folder rather than the target file.
TEST(WriterOutput, UnwritableFolder) {
    asf_test::TempDir dir;
    rk::asf::Writer w;
    ASSERT_EQ(w.Configure(OneVideoStream()), S_OK);
    EXPECT_EQ(w.Open(dir.File("missing/out.wmv")), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_NE(w.LastError().find("cannot create a temporary file in '" + dir.File("missing/") + "'"), std::string::npos)
        << w.LastError();
}

// Runs in a child process: writes past a file-size limit and checks the error.
int FullDiskChild(const std::string& target) {
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // an error code instead, which the writer can then report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    // The hard limit goes down together with the soft one, and an unprivileged process cannot
    // raise it again. That is why this runs in a child process.
    lim.rlim_cur = lim.rlim_max = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    rk::asf::Writer w;
    // Exit code 2 means the setup failed before the limit mattered, 1 means the wrong outcome, and
    // 0 means the expected error.
    if (FAILED(w.Configure(OneVideoStream())) || FAILED(w.Open(target))) return 2;
    // 400 objects of 10000 bytes make 4,000,000 bytes, far beyond the limit of 262,144.
    HRESULT hr = WriteFrames(w, 400, 10000);
    // The failure may surface in a write or, if data is still held back, at the end. Either place
    // is accepted, so the test does not depend on how much the writer buffers.
    if (SUCCEEDED(hr)) hr = w.Finish();
    // The error must also stick: a later WriteObject returns the same code, even with no data to
    // write.
    const bool ok = hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL) && !w.LastError().empty() &&
                    w.WriteObject(1, 0, 0, true, nullptr, 0) == hr;
    return ok ? 0 : 1;
}

// A file-size limit makes writes fail as a full disk does.
TEST(WriterOutputDeathTest, FullDiskFailsCleanly) {
    asf_test::TempDir dir;
    const std::string target = dir.File("out.wmv");
    asf_test::WriteAll(target, Bytes{'o', 'l', 'd'});
    // The statement runs in a child that gtest starts, so the lowered limit and the ignored signal
    // stay out of the test process. _Exit skips the exit handlers and static destructors inherited
    // from it. The writer is already destroyed by then, as it is local to FullDiskChild.
    EXPECT_EXIT(std::_Exit(FullDiskChild(target)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(asf_test::ReadAll(target), (Bytes{'o', 'l', 'd'}));
}

// Each case breaks one thing in a valid configuration. After that, the order of calls is checked
// on a good one: Configure, then Open, then WriteObject, with E_UNEXPECTED for a call made too
// early and E_INVALIDARG for a bad argument.
TEST(WriterConfig, RejectsBadConfigurations) {
    struct Case {
        const char* name;
        std::function<void(rk::asf::WriterConfig&)> change;
        const char* message;
    };
    // The messages are fragments looked for inside LastError, so the wording around them may
    // change. Stream numbers 0 and 128 lie just outside the valid range of 1 to 127.
    const std::vector<Case> cases = {
        {"no streams", [](rk::asf::WriterConfig& c) { c.streams.clear(); }, "no streams"},
        {"stream 0", [](rk::asf::WriterConfig& c) { c.streams[0].number = 0; }, "stream number 0 is out of range"},
        {"stream 128", [](rk::asf::WriterConfig& c) { c.streams[0].number = 128; }, "stream number 128 is out of range"},
        {"duplicate", [](rk::asf::WriterConfig& c) { c.streams.push_back(FakeVideo(1)); }, "appears twice"},
        {"tiny packets", [](rk::asf::WriterConfig& c) { c.packetSize = 50; }, "packet size 50"},
        {"huge packets", [](rk::asf::WriterConfig& c) { c.packetSize = 70000; }, "packet size 70000"},
    };
    for (const Case& c : cases) {
        rk::asf::WriterConfig config = OneVideoStream();
        c.change(config);
        rk::asf::Writer w;
        EXPECT_EQ(w.Configure(config), E_INVALIDARG) << c.name;
        EXPECT_NE(w.LastError().find(c.message), std::string::npos) << c.name << ": " << w.LastError();
        // A rejected configuration must not count as configured, so Open refuses before it touches
        // the path.
        EXPECT_EQ(w.Open("/tmp/never-written.wmv"), E_UNEXPECTED) << c.name;
    }
    rk::asf::Writer w;
    ASSERT_EQ(w.Configure(OneVideoStream()), S_OK);
    // The stream is configured, but no output is open yet, so the call comes too early.
    EXPECT_EQ(w.WriteObject(1, 0, 0, true, nullptr, 0), E_UNEXPECTED);
    asf_test::TempDir dir;
    ASSERT_EQ(w.Open(dir.File("a.wmv")), S_OK);
    EXPECT_EQ(w.WriteObject(2, 0, 0, true, nullptr, 0), E_INVALIDARG);
    EXPECT_NE(w.LastError().find("stream 2 is not configured"), std::string::npos);
    // A bad call leaves the writer usable.
    const Bytes data(100, 1);
    EXPECT_EQ(w.WriteObject(1, 0, 0, true, data.data(), data.size()), S_OK);
    EXPECT_EQ(w.Finish(), S_OK) << w.LastError();
    // One packet shows that the refused object for stream 2 left nothing in the file.
    EXPECT_EQ(asf_test::ProbePackets(dir.File("a.wmv")).size(), 1u);
}

// Objects from a few bytes to many packets long, at several packet sizes:
// ffprobe lists them with their sizes, and the data hashes do not depend on
// the packet size.
TEST(WriterPackets, ObjectsOfAnySizeAcrossPackets) {
    asf_test::TempDir dir;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::vector<Bytes> objects;
    // The comma joins two expressions into one loop body: add a buffer of the given size, then
    // fill it, keeping the low byte of each random number. The sizes include 3200, equal to one of
    // the packet sizes below, and 65536, one byte more than the largest.
    for (std::size_t size : {1u, 17u, 100u, 3000u, 3183u, 3200u, 9000u, 65536u, 200000u, 5u, 40000u})
        objects.emplace_back(size), std::generate(objects.back().begin(), objects.back().end(), [&rng] { return rng(); });
    std::string firstHashes;
    for (std::uint32_t packetSize : {128u, 1000u, 3200u, 8000u, 65535u}) {
        SCOPED_TRACE(packetSize);
        rk::asf::WriterConfig config = OneVideoStream();
        config.packetSize = packetSize;
        const std::string path = dir.File("p" + std::to_string(packetSize) + ".wmv");
        rk::asf::Writer w;
        ASSERT_EQ(w.Configure(config), S_OK);
        ASSERT_EQ(w.Open(path), S_OK);
        // Objects start 1,000,000 units apart, which is 100 ms, so object 3 must come back at 300
        // ms.
        for (std::size_t i = 0; i < objects.size(); ++i)
            ASSERT_EQ(w.WriteObject(1, static_cast<std::int64_t>(i) * 1000000, 0, i == 0, objects[i].data(), objects[i].size()), S_OK);
        ASSERT_EQ(w.Finish(), S_OK) << w.LastError();
        const auto probe = asf_test::ProbePackets(path);
        // This has to be an ASSERT, because the loop below indexes probe by the number of objects.
        ASSERT_EQ(probe.size(), objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(probe[i].size, static_cast<long long>(objects[i].size()));
            EXPECT_EQ(probe[i].ptsMs, static_cast<long long>(i) * 100);
        }
        // The first packet size sets the reference and each later one must match it. A mistake in
        // splitting or joining fragments at one size shows up as a different hash.
        const std::string hashes = asf_test::FrameMd5(path);
        if (firstHashes.empty()) firstHashes = hashes;
        EXPECT_EQ(hashes, firstHashes);
        // Fixed-size packets, and send times (bytes 7..10 of our packets) that never go back.
        const Bytes file = asf_test::ReadAll(path);
        rk::asf::Reader r;
        ASSERT_EQ(r.Open(path), S_OK) << r.LastError();
        const rk::asf::FileHeader& h = r.Header();
        EXPECT_EQ(h.maxPacketSize, packetSize);
        // The Data Object has 50 bytes before its first packet, and then whole packets follow. Ten
        // packets of 1000 bytes would give 10050, so a short last packet would break this
        // equation.
        EXPECT_EQ(h.dataObjectSize, 50 + h.dataPacketsCount * packetSize);
        EXPECT_EQ(h.fileSize, file.size());
        std::uint32_t last = 0;
        for (std::uint64_t p = 0; p < h.dataPacketsCount; ++p) {
            // Since the packets have a fixed size, packet p is found by arithmetic alone: with a
            // size of 1000, packet 2 starts 2050 bytes into the Data Object.
            const std::size_t at = static_cast<std::size_t>(h.dataObjectOffset + 50 + p * packetSize);
            // The send time is stored with its lowest byte first: E8 03 00 00 reads as 1000.
            const std::uint32_t send = file[at + 7] | (file[at + 8] << 8) | (file[at + 9] << 16) | (file[at + 10] << 24);
            EXPECT_GE(send, last);
            last = send;
        }
    }
}

// Streams arriving in bursts (one stream several objects ahead) come out
// interleaved by presentation time, each stream's data unchanged, whether
// the writer copies a waiting object or keeps the owner of its bytes (held
// while it waits, let go once written).
TEST(WriterPackets, InterleavesStreamsByTime) {
    asf_test::TempDir dir;
    const std::string in = dir.File("in.wmv");
    ASSERT_TRUE(asf_test::MakeClip({"both", "wmv2", "wmav2"}, in, 2.0));
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(in), S_OK);
    // Objects are sorted by the kind of their stream, and whatever is not video goes to audio.
    // Each one is moved out of o, which the next ReadObject fills again. Both lists outlive the
    // writers below, so the bytes passed to them stay valid.
    std::vector<rk::asf::MediaObject> video, audio;
    rk::asf::MediaObject o;
    while (r.ReadObject(o) == S_OK) (r.Header().FindStream(o.streamNumber)->Kind() == rk::asf::StreamKind::Video ? video : audio).push_back(std::move(o));
    for (bool bOwned : {false, true}) {
        SCOPED_TRACE(bOwned ? "owned bytes" : "copied bytes");
        const std::string out = dir.File(bOwned ? "owned.wmv" : "copied.wmv");
        rk::asf::WriterConfig config;
        // Streams and codecs come from the input's header, so the rewritten file describes the
        // same data and its hashes and decoding can be compared with the source.
        config.streams = r.Header().streams;
        config.codecs = r.Header().codecs;
        config.prerollMs = 3100;
        rk::asf::Writer w;
        ASSERT_EQ(w.Configure(config), S_OK);
        ASSERT_EQ(w.Open(out), S_OK);
        // The owners are dummy integers, as only their reference counts matter. Each count is one
        // for this list plus whatever the writer keeps.
        std::vector<std::shared_ptr<const void>> owners;
        auto write = [&](const rk::asf::MediaObject& m) {
            if (!bOwned) return w.WriteObject(m.streamNumber, m.presentationTime, 0, m.bKeyFrame, m.data.data(), m.data.size());
            owners.push_back(std::make_shared<int>(0));
            return w.WriteObject(m.streamNumber, m.presentationTime, 0, m.bKeyFrame, m.data.data(), m.data.size(), owners.back());
        };
        // Video eight objects at a time, then audio eight at a time.
        for (std::size_t v = 0, a = 0; v < video.size() || a < audio.size();) {
            for (int k = 0; k < 8 && v < video.size(); ++k, ++v) ASSERT_EQ(write(video[v]), S_OK);
            // True after the first video burst, before any audio has arrived. The writer cannot
            // yet know whether earlier audio will follow, so the eighth object must still be
            // waiting: one reference here and one in the writer.
            if (bOwned && v == 8) {
                EXPECT_EQ(owners.back().use_count(), 2) << "the first burst waits for audio";
            }
            for (int k = 0; k < 8 && a < audio.size(); ++k, ++a) ASSERT_EQ(write(audio[a]), S_OK);
        }
        ASSERT_EQ(w.Finish(), S_OK) << w.LastError();
        // The writer is still in scope, so a count of 1 shows that it let go on writing and not in
        // its destructor. With copied bytes the list is empty and nothing is checked.
        for (const auto& owner : owners) EXPECT_EQ(owner.use_count(), 1);
        EXPECT_EQ(asf_test::FrameMd5(in), asf_test::FrameMd5(out));
        const auto probe = asf_test::ProbePackets(out);
        for (std::size_t i = 1; i < probe.size(); ++i) EXPECT_GE(probe[i].ptsMs, probe[i - 1].ptsMs) << "packet " << i;
        EXPECT_EQ(asf_test::DecodeErrors(out), "");
    }
}

// Objects wait for the streams that have not ended, up to the caps; a
// caller that bounds each stream lifts them and holds everything back
// until the other stream ends.
TEST(WriterPackets, AnEndedStreamNoLongerHoldsBackTheOthers) {
    // Stream 2 gets no object before it ends, so stream 1 has to wait for it. With a cap of 64,
    // the queue stops growing there and the other 36 of the 100 objects go out early. With the
    // caps lifted, all 100 wait.
    struct Case {
        const char* name;
        std::size_t maxQueued;
        std::size_t heldAtMost;
    } cases[] = {{"the default caps", 64, 64}, {"caps lifted", SIZE_MAX, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asf_test::TempDir dir;
        const std::string out = dir.File("out.wmv");
        rk::asf::WriterConfig config;
        config.streams = {FakeVideo(1), FakeVideo(2)};
        config.maxQueuedObjects = c.maxQueued;
        // Both caps have to be lifted, since either one alone could still force objects out.
        if (c.maxQueued == SIZE_MAX) config.maxQueuedBytes = SIZE_MAX;
        rk::asf::Writer w;
        ASSERT_EQ(w.Configure(config), S_OK);
        ASSERT_EQ(w.Open(out), S_OK) << w.LastError();
        const Bytes data(500, 0x5A);
        std::size_t held = 0;
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(w.WriteObject(1, i * 666667LL, 666667, i % 10 == 0, data.data(), data.size()), S_OK);
            // The count is taken after each write and its peak kept, because the final value alone
            // would not show that the cap held throughout.
            held = std::max(held, w.QueuedObjects(1));
        }
        EXPECT_EQ(held, c.heldAtMost);
        EXPECT_EQ(w.QueuedObjects(2), 0u);
        // Ending stream 2 must release the waiting objects at once, without another write or
        // Finish.
        ASSERT_EQ(w.EndStream(2), S_OK);
        EXPECT_EQ(w.QueuedObjects(1), 0u) << "nothing waits for an ended stream";
        EXPECT_EQ(w.WriteObject(2, 0, 666667, true, data.data(), data.size()), E_UNEXPECTED) << "it has ended";
        ASSERT_EQ(w.Finish(), S_OK) << w.LastError();
        // Whether objects left early because of the cap or late because of the end, none is lost.
        EXPECT_EQ(asf_test::ProbePackets(out).size(), 100u);
    }
}

// Buffer windows set the preroll; bit rates, frame duration and names land
// in the Extended Stream Properties where a reader finds them.
TEST(WriterHeader, PrerollAndExtendedStreamProperties) {
    asf_test::TempDir dir;
    const std::string path = dir.File("ext.wmv");
    rk::asf::WriterConfig config;
    config.streams.push_back(FakeVideo(1));
    // The number 3 leaves a gap after 1, so a stream's number and its place in the list differ:
    // stream 3 is streams[1] when read back.
    config.streams.push_back(FakeVideo(3));
    config.streams[0].bufferSizeMs = 2000;
    config.streams[0].averageBitrate = 250000;
    config.streams[0].avgTimePerFrame = 666667;
    config.streams[0].names.push_back({0, L"Main"});
    // The two windows differ so that the preroll shows which one counts: the longer, 4500 rather
    // than 2000.
    config.streams[1].bufferSizeMs = 4500;
    config.codecs.push_back({rk::asf::kCodecVideo, L"Windows Media Video 8", L"", {'W', 'M', 'V', '2'}});
    config.content.author = L"Me";
    rk::asf::Writer w;
    ASSERT_EQ(w.Configure(config), S_OK);
    ASSERT_EQ(w.Open(path), S_OK);
    const Bytes data(1500, 1);
    // The last object starts at 29 * 666667 = 19333343, about 1.933 s, and each call gives a
    // duration of 0. The 2 seconds expected below therefore include a length for the last frame
    // that the caller did not state.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(w.WriteObject(1, i * 666667LL, 0, i % 15 == 0, data.data(), data.size()), S_OK);
        // Both streams share one buffer but use different lengths, 1500 and 700 bytes, so the
        // largest object size must be tracked for each stream separately.
        ASSERT_EQ(w.WriteObject(3, i * 666667LL, 0, i % 15 == 0, data.data(), 700), S_OK);
    }
    ASSERT_EQ(w.Finish(), S_OK);
    EXPECT_EQ(asf_test::Probe(path, "format=duration"), "duration=2.000000\n");
    EXPECT_EQ(asf_test::Probe(path, "format_tags=artist"), "TAG:artist=Me\n");
    rk::asf::Reader r;
    ASSERT_EQ(r.Open(path), S_OK);
    const rk::asf::FileHeader& h = r.Header();
    EXPECT_EQ(h.prerollMs, 4500u);
    // The configuration sets no language, so this entry is supplied by the writer.
    EXPECT_EQ(h.languages, std::vector<std::wstring>{L"en-us"});
    ASSERT_EQ(h.streams.size(), 2u);
    EXPECT_TRUE(h.streams[0].bHasExtended);
    EXPECT_EQ(h.streams[0].bufferSizeMs, 2000u);
    EXPECT_EQ(h.streams[0].averageBitrate, 250000u);
    EXPECT_EQ(h.streams[0].avgTimePerFrame, 666667u);
    EXPECT_EQ(h.streams[0].maxObjectSize, 1500u);
    ASSERT_EQ(h.streams[0].names.size(), 1u);
    EXPECT_EQ(h.streams[0].names[0].name, L"Main");
    EXPECT_EQ(h.streams[1].maxObjectSize, 700u);
    EXPECT_EQ(h.simpleIndexes.size(), 2u);
    ASSERT_EQ(h.codecs.size(), 1u);
    EXPECT_EQ(h.codecs[0].name, L"Windows Media Video 8");
    EXPECT_EQ(h.codecs[0].info, (std::vector<std::uint8_t>{'W', 'M', 'V', '2'}));
}

// Sound-only files end with an empty Simple Index, then a time-based Index
// Object whose entry for each second names the packet where the stream's
// last object at or before it begins, as ffprobe places the packets; files
// with pictures keep their Simple Index alone.
TEST(WriterIndex, SoundOnlyFilesGetATimeIndexOfEachSecond) {
    using rk::testsupport::Ffmpeg;
    using rk::testsupport::Quote;
    asf_test::TempDir dir;
    const std::string sound = dir.File("a.wma"), both = dir.File("av.wmv");
    // A length of 4.5 s ends between two index entries, so the rounding at the end is tested too.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050:duration=4.5 -c:a wmav2 " + Quote(sound)));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=15:duration=2 -f lavfi -i sine=sample_rate=22050:duration=2 "
                       "-c:v wmv2 -c:a wmav2 " + Quote(both)));
    std::string error;
    ASSERT_EQ(asf_test::Rewrite(sound, dir.File("a2.wma"), error), S_OK) << error;
    ASSERT_EQ(asf_test::Rewrite(both, dir.File("av2.wmv"), error), S_OK) << error;

    rk::asf::Reader r;
    ASSERT_EQ(r.Open(dir.File("a2.wma")), S_OK);
    const rk::asf::FileHeader& h = r.Header();
    ASSERT_EQ(h.simpleIndexes.size(), 1u);
    EXPECT_TRUE(h.simpleIndexes[0].entries.empty());
    ASSERT_EQ(h.indexes.size(), 1u);
    const rk::asf::Index& index = h.indexes[0];
    EXPECT_EQ(index.intervalMs, 1000u);
    ASSERT_EQ(index.specifiers.size(), 1u);
    EXPECT_EQ(index.specifiers[0].streamNumber, h.streams[0].number);
    EXPECT_EQ(index.specifiers[0].indexType, 3);
    // Every second up to the end, the preroll included.
    const rk::testsupport::TimeIndex read = rk::testsupport::ReadTimeIndex(dir.File("a2.wma"));
    ASSERT_TRUE(read.bPresent);
    std::vector<std::uint64_t> offsets;
    // There is one specifier, so each row holds a single offset.
    for (const auto& row : read.offsets) offsets.push_back(row.at(0));
    EXPECT_EQ(index.entryCount, offsets.size());
    // The play duration is in 100-ns units, and dividing by 10000 gives milliseconds. A duration
    // of 76,000,000 would be 7600 ms, so 7 whole intervals plus the entry for second 0 make 8.
    EXPECT_EQ(offsets.size(), (h.playDuration / 10000 / index.intervalMs) + 1);
    std::vector<std::pair<double, long long>> packets;  // ffprobe's time (preroll taken off) and position
    std::istringstream lines(rk::testsupport::Run("ffprobe -v error -show_entries packet=pts_time,pos -of csv=p=0 " +
                                                  Quote(dir.File("a2.wma"))));
    std::string line;
    while (std::getline(lines, line)) {
        double t = 0;
        long long pos = 0;
        // Lines without both a time and a position are skipped.
        if (std::sscanf(line.c_str(), "%lf,%lld", &t, &pos) == 2) packets.emplace_back(t, pos);
    }
    // Guards the call to front() below and makes sure there are enough packets for the comparison
    // to mean something.
    ASSERT_GT(packets.size(), 10u);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        // Index times include the preroll and ffprobe's do not. With a preroll of 3100 ms, entry 0
        // stands for -3.1 s and entry 4 for 0.9 s.
        const double t = static_cast<double>(k) - static_cast<double>(h.prerollMs) / 1000;
        // Entries that fall before the first packet's time point at that packet. Otherwise the
        // last packet in the list that is not later than t wins, with half a millisecond allowed
        // for rounding.
        long long want = packets.front().second;
        for (const auto& [time, pos] : packets)
            if (time <= t + 0.0005) want = pos;
        // The stored offsets count from the first packet, while ffprobe gives positions in the
        // file, so the start of the packets is added.
        EXPECT_EQ(static_cast<long long>(h.dataObjectOffset + 50 + offsets[k]), want) << "entry " << k;
    }

    rk::asf::Reader v;
    ASSERT_EQ(v.Open(dir.File("av2.wmv")), S_OK);
    // The file with pictures must have no time index, and its one Simple Index must hold entries,
    // the reverse of the sound-only file.
    EXPECT_TRUE(v.Header().indexes.empty());
    ASSERT_EQ(v.Header().simpleIndexes.size(), 1u);
    EXPECT_FALSE(v.Header().simpleIndexes[0].entries.empty());
}

}  // namespace
